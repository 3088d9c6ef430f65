import QtQuick
import Vesk.Ui.Kit

// A notice's place in its layout: a line, banner or toast that comes or goes by itself (a timer
// ends, a reply comes, an action elsewhere takes it away) or a short list of rows that loses one.
// While the pointer rests over `area` the place keeps the room it had for a moment (NoticeRoomHold):
// a notice gone leaves blank room, one come is not drawn until it has its room, and neither moves a
// control under the pointer. The room follows the notice once the pointer moves away, a key is
// pressed or the hold's bound has passed; a failure (`failure`) and the answer to the user's own act
// show at once.
// The notice is the child, laid out at the place's width (`width: parent.width`); `shown` says
// whether it is to be seen, and its implicit height (with the paddings) is the room it asks for.
// `shown` follows what the notice says, never the notice's own height or visibility: the place
// hides the notice while it is not shown, and a hidden notice has neither.
Item {
    id: place
    property bool shown: false
    // Whether the notice says that something failed: then it never waits for its room.
    property bool failure: false
    // What the notice's coming or going moves: by default the scrolling view it lies in (all of
    // its content below moves), else the whole window.
    property Item area: {
        for (let item = place.parent; item; item = item.parent) {
            if (item instanceof Flickable)
                return item
        }
        return place.Window.window ? place.Window.window.contentItem : null
    }
    default property alias content: holder.data
    // Room kept above and below the notice, within the place.
    property real topPadding: 0
    property real bottomPadding: 0
    readonly property bool holding: hold.holding
    readonly property Item notice: holder.children.length > 0 ? holder.children[0] : null
    // The notice's height as last measured, shown or hidden: a text and a layout of parts that
    // are always there have their height while hidden too, and a positioner or a layout of parts
    // shown by their own visibility has none while hidden (its rows are left out), so the last
    // height it had stands until it is seen again.
    property real noticeHeight: 0
    // Whether the notice is the answer the user waits for at a control above it (a connection
    // test's result): when it comes, the scrolling view it lies in brings it into sight, as little
    // as it must, rather than leave it below the view's end; and keeps it so while what comes with
    // it settles (a line above it, the footer below the view), until the user scrolls.
    property bool bringIntoSight: false
    property bool keptInSight: false

    function showInView() {
        const view = place.area
        if (!place.keptInSight || !place.shown || !(view instanceof Flickable) || !view.contentItem)
            return
        const top = place.mapToItem(view.contentItem, 0, 0).y
        const bottom = Math.ceil(top + place.height)
        if (bottom > view.contentY + view.height)
            view.contentY = Math.max(view.originY, Math.min(bottom - view.height, top, view.originY + view.contentHeight - view.height))
        else if (top < view.contentY)
            view.contentY = Math.max(view.originY, top)
    }
    onShownChanged: {
        // A notice the view is made with is no answer: the page opens at its top.
        place.keptInSight = place.made && place.shown && place.bringIntoSight
        if (place.keptInSight)
            Qt.callLater(place.showInView)
    }
    onHeightChanged: if (place.keptInSight) Qt.callLater(place.showInView)
    Connections {
        target: place.keptInSight ? place.area : null
        ignoreUnknownSignals: true
        function onContentHeightChanged() { Qt.callLater(place.showInView) }
        function onHeightChanged() { Qt.callLater(place.showInView) }
        function onMovementStarted() { place.keptInSight = false }
    }

    function measure() {
        if (place.notice && place.notice.implicitHeight > 0)
            place.noticeHeight = place.notice.implicitHeight
    }
    property bool made: false
    Component.onCompleted: {
        place.measure()
        place.made = true
    }
    Connections {
        target: place.notice
        function onImplicitHeightChanged() { place.measure() }
        // Once the turn that showed it is over: the showing follows the room it measures.
        function onVisibleChanged() { Qt.callLater(place.measure) }
    }

    implicitWidth: place.shown && place.notice ? place.notice.implicitWidth : 0
    implicitHeight: hold.room
    // No room, no place: a layout gives an unseen item no spacing either. A notice to be shown is
    // seen (and so measured) as soon as nothing holds its place at no room.
    visible: hold.room > 0 || (place.shown && !hold.holding)
    // A notice held to less room than it asks for shows only as far as the room reaches, and takes
    // no press beyond it.
    clip: hold.holding

    NoticeRoomHold {
        id: hold
        area: place.area
        failure: place.failure
        wanted: place.shown && place.noticeHeight > 0 ? place.noticeHeight + place.topPadding + place.bottomPadding : 0
    }
    Item {
        id: holder
        y: place.topPadding
        width: place.width
        height: place.noticeHeight
        visible: place.shown
    }
}
