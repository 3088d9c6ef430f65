import QtQuick
import Vesk.Ui.Kit
import Vesk.Ui.Relationships

// Keeps what the page shows where it is when something above it grows or shrinks before the next
// frame: a proposed relation confirmed leaves the banner at the top or comes back to it, a card
// above is made and takes its own height in place of the one its place guessed. It holds the
// control the keys are on (from the moment it is given them, or at each frame while it shows),
// else the place of a card at the top of the part in view (of the first column in `lanes` that has
// one there, the column the keys are in first), and with a control also the card's place it lies
// in, for when the control goes (a confirmed relation's buttons are made anew); when what it holds
// has moved in the page by the time the window has laid it out, the view follows it by as much. So
// no control moves under a pointer that has not, and the keys stay where they were shown (a control
// given them before its row was laid out, brought into view there, stays in view). The user's own
// scrolling and a move the view is told to make go where they go: what to hold is noted again at
// the next frame. Placed inside the view.
Item {
    id: anchor
    property Flickable view: parent instanceof Flickable ? parent
                           : parent && parent.parent instanceof Flickable ? parent.parent : null
    // The columns (RelationshipCardLane) whose places may anchor the view, in order of preference.
    property var lanes: []
    visible: false

    // What is held, in order (the first still there counts), each with where it lay in the page.
    property var held: []

    function placeOf(item) {
        return item.mapToItem(view.contentItem, 0, 0).y
    }

    function inside(item, outer) {
        for (let up = item; up; up = up.parent) {
            if (up === outer)
                return true
        }
        return false
    }

    // The row keeper the view holds, if any: a move told through it is one it keeps.
    function keeperOf() {
        for (const children of [view.children, view.contentItem.children]) {
            for (let i = 0; i < children.length; ++i) {
                const child = children[i]
                if (child.view === view && typeof child.showAt === "function")
                    return child
            }
        }
        return null
    }

    // `item` and the card's place it lies in, if any.
    function hold(item) {
        const items = [item]
        for (let up = item.parent; up; up = up.parent) {
            if (up.cardPlace === true) {
                items.push(up)
                break
            }
        }
        held = items.map(each => ({item: each, y: placeOf(each)}))
    }

    function note() {
        held = []
        if (!view)
            return
        const focused = view.Window.activeFocusItem
        if (focused && inside(focused, view.contentItem)) {
            const at = placeOf(focused)
            if (at + focused.height > view.contentY && at < view.contentY + view.height) {
                hold(focused)
                return
            }
        }
        const ordered = lanes.slice()
        ordered.sort((a, b) => (inside(focused, b) ? 1 : 0) - (inside(focused, a) ? 1 : 0))
        for (const lane of ordered) {
            if (!lane || !lane.visible || lane.height <= 0)
                continue
            const top = placeOf(lane)
            const place = lane.placeAt(view.contentY - top)
            if (place && top + place.y < view.contentY + view.height) {
                hold(place)
                return
            }
        }
    }

    function follow() {
        if (!view || view.moving)
            return
        const kept = held.find(each => each.item && each.item.parent && inside(each.item, view.contentItem))
        if (!kept)
            return
        const change = placeOf(kept.item) - kept.y
        if (Math.abs(change) <= 0.5)
            return
        for (const each of held) {
            if (each.item && each.item.parent)
                each.y = placeOf(each.item)
        }
        const y = Math.max(view.originY, view.contentY + change)
        const keeper = keeperOf()
        if (keeper)
            keeper.showAt(y)
        else
            view.contentY = y
    }

    Connections {
        target: anchor.view
        function onContentHeightChanged() { anchor.follow() }
    }
    Connections {
        target: anchor.Window.window
        // After the frame's layout: what the frame shows.
        function onAfterAnimating() { anchor.note() }
        // The keys given to a control between frames (the focus follower brings it into view, where
        // its row may not be laid out yet): that control is held from now on.
        function onActiveFocusItemChanged() {
            const focused = anchor.view ? anchor.view.Window.activeFocusItem : null
            if (focused && anchor.inside(focused, anchor.view.contentItem))
                anchor.hold(focused)
        }
    }
    Repeater {
        model: anchor.lanes
        delegate: Item {
            required property var modelData
            Connections {
                target: modelData
                function onPositioningComplete() { anchor.follow() }
            }
        }
    }
}
