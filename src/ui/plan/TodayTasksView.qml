import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The today-tasks tab: the task desk, the notices, the anchor day's groups and rows, and the open
// items of the days after today. The rows are made only as they scroll into view: a plan in long
// use holds thousands of open items ahead, far too many to build at once.
Rectangle {
    id: viewport
    required property PlanHomeModel model
    readonly property DayListModel list: model.dayList
    // The column is laid out exactly at the visible width, so rows wrap instead of scrolling sideways.
    readonly property real columnWidth: Math.max(width - 48, 0)
    // The rows are asked for one by one as they show (`rowAt`): a plan in long use holds thousands.
    readonly property int dayRowCount: list.isEmpty ? 0 : list.dayRowCount
    readonly property int laterRowCount: list.weekAheadRowCount

    color: VeskTheme.windowBg
    onDayRowCountChanged: rowsView.refreshCount()
    onLaterRowCountChanged: rowsView.refreshCount()

    ListView {
        id: rowsView
        objectName: "dayRows"
        anchors.fill: parent
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }
        // Tab through the desk, the notices and the rows scrolls each control into view.
        VeskFocusInView {}
        // A new count rebuilds the list, and the rebuilt list guesses the heights of the rows it
        // has not made yet, so its content moves under the rows shown. The topmost row fully shown
        // is put back where it stood, and so every row below it: a row deleted at the end leaves
        // the rows above in place, never bringing another card's delete under the pointer. Where
        // the list now ends above the view's foot, the room lost is kept as blank space below it,
        // and goes as the user scrolls back up.
        property int rowCount: 0
        model: rowCount
        property real keptRoom: 0
        bottomMargin: keptRoom
        function refreshCount() {
            const count = viewport.dayRowCount + viewport.laterRowCount
            if (count === rowCount)
                return
            // Where the user saw it: a change is told in steps (the card's question closes, then the
            // row goes), and the list may move between them.
            const anchorIndex = atTop ? -1 : shownIndex
            const anchorId = shownId
            const anchorOffset = shownOffset
            const kept = atTop ? null : contentY
            rowCount = count
            forceLayout()
            keptRoom = 0
            // The anchored row is where it was, or one place up or down when a row came or went
            // before it.
            let found = -1
            for (const candidate of [anchorIndex, anchorIndex - 1, anchorIndex + 1]) {
                if (anchorIndex < 0 || candidate < 0 || candidate >= count)
                    continue
                const row = viewport.list.rowAt(candidate)
                if (row && row.id === anchorId) {
                    found = candidate
                    break
                }
            }
            if (found < 0) {
                contentY = kept === null ? originY : Math.max(originY, Math.min(kept, originY + contentHeight - height))
                return
            }
            positionViewAtIndex(found, ListView.Beginning)
            holdIndex = found
            holdId = anchorId
            holdOffset = anchorOffset
            holding = true
            hold()
        }
        // The list goes on laying the change out after it (the header and the rows learn their
        // new heights), so the anchored row is held where it stood until a frame finds it there
        // (or the user scrolls); after that the view moves as it is told (Tab to a control).
        property bool holding: false
        property int holdIndex: -1
        property string holdId: ""
        property real holdOffset: 0
        // Whether the view had to be moved back.
        function hold() {
            if (!holding)
                return false
            const anchored = itemAtIndex(holdIndex)
            const row = anchored ? viewport.list.rowAt(holdIndex) : null
            if (!row || row.id !== holdId) {
                holding = false
                return false
            }
            const wanted = anchored.y - holdOffset
            const end = originY + contentHeight
            keptRoom = Math.max(0, wanted + height - end)
            const moved = Math.abs(contentY - Math.max(originY, wanted)) > 0.5
            if (moved)
                contentY = Math.max(originY, wanted)
            roomLastY = contentY
            return moved
        }
        onMovingChanged: if (moving) holding = false
        onContentHeightChanged: hold()
        onOriginYChanged: hold()
        // The topmost row fully shown in the last frame, and how far below the view's top.
        property int shownIndex: -1
        property string shownId: ""
        property real shownOffset: 0
        function rememberShown() {
            let index = indexAt(width / 2, contentY)
            let shown = index >= 0 ? itemAtIndex(index) : null
            if (shown && shown.y < contentY - 0.5) {
                index += 1
                shown = itemAtIndex(index)
            }
            const row = shown ? viewport.list.rowAt(index) : null
            shownIndex = row && row.id !== undefined ? index : -1
            shownId = shownIndex >= 0 ? row.id : ""
            shownOffset = shownIndex >= 0 ? shown.y - contentY : 0
        }
        // After the frame's layout, before it is drawn.
        Connections {
            target: rowsView.Window.window
            function onAfterAnimating() {
                if (rowsView.holding && !rowsView.hold())
                    rowsView.holding = false
                rowsView.rememberShown()
            }
        }
        Component.onCompleted: refreshCount()
        // The header grows upwards when a notice appears in it; a list read from its top stays so.
        property bool atTop: true
        property real roomLastY: 0
        onContentYChanged: {
            atTop = contentY <= originY + 1
            if (moving && keptRoom > 0 && contentY < roomLastY)
                keptRoom = Math.max(0, keptRoom - (roomLastY - contentY))
            roomLastY = contentY
        }
        function keepTop() {
            if (atTop)
                contentY = originY
        }

        header: Item {
            width: rowsView.width
            implicitHeight: headerColumn.implicitHeight + 24 + 12
            height: implicitHeight
            onHeightChanged: if (rowsView.atTop) Qt.callLater(rowsView.keepTop)
            Column {
                id: headerColumn
                x: 24
                y: 24
                width: viewport.columnWidth
                spacing: 24

                TaskDesk {
                    width: headerColumn.width
                    model: viewport.model
                }
                AcceptNoticeBanner {
                    width: headerColumn.width
                    model: viewport.model
                }
                NoticeLine {
                    objectName: "dispatchNotice"
                    width: headerColumn.width
                    text: viewport.model.dispatchNoticeText
                    isError: viewport.model.dispatchNoticeIsError
                    dismissAction: function() { viewport.model.dismissDispatchNotice() }
                }
                NoticeLine {
                    width: headerColumn.width
                    text: viewport.model.saveError
                }

                Column {
                    objectName: "daySection"
                    width: headerColumn.width
                    spacing: 12
                    RowLayout {
                        width: parent.width
                        spacing: 8
                        VeskText {
                            objectName: "dayTitle"
                            text: viewport.list.title
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: VeskTheme.textPrimary
                            Accessible.role: Accessible.Heading
                        }
                        Item { Layout.fillWidth: true }
                        VeskText {
                            objectName: "dayCount"
                            text: viewport.list.countText
                            font.pixelSize: 11
                            color: VeskTheme.textMuted
                        }
                        AddTaskControls { model: viewport.model }
                    }
                    NoticeLine {
                        objectName: "scheduleError"
                        width: parent.width
                        text: viewport.list.scheduleError
                    }
                    // Made only while the day is empty.
                    Loader {
                        objectName: "emptyDay"
                        active: viewport.list.isEmpty
                        visible: active
                        width: parent.width
                        sourceComponent: Column {
                            topPadding: 24
                            bottomPadding: 24
                            spacing: 12
                            SystemSymbol {
                                anchors.horizontalCenter: parent.horizontalCenter
                                name: "calendar.badge.plus"
                                size: 22
                                color: VeskTheme.textMuted
                            }
                            VeskText {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: L10n.string("这天还没有任务")
                                font.pixelSize: 13
                                color: VeskTheme.textSecondary
                            }
                            VeskPressable {
                                id: emptyAdd
                                objectName: "emptyDayAdd"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: L10n.string("+ 添加任务")
                                onClicked: viewport.list.showAddTaskSheet = true
                                contentItem: VeskText {
                                    text: emptyAdd.text
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: VeskTheme.accent
                                }
                            }
                        }
                    }
                    Repeater {
                        model: viewport.list.isEmpty ? [] : (viewport.list.rowsRevision, viewport.list.groupsAt(0))
                        delegate: TaskGroupBlock {
                            required property var modelData
                            width: headerColumn.width
                            list: viewport.list
                            group: modelData
                        }
                    }
                }

            }
        }

        delegate: Column {
            id: slot
            required property int index
            readonly property bool later: index >= viewport.dayRowCount
            x: 24
            width: viewport.columnWidth
            spacing: 8
            topPadding: slot.later && index === viewport.dayRowCount && index > 0 ? 24 : 0
            // Groups after the row keep as much room to the next row's card as the row keeps to
            // them (its own 8 and the column's 8).
            bottomPadding: groupsAfter.count > 0 ? 16 : 0

            // The week-ahead heading goes above the first row after today, made for that row alone.
            Loader {
                objectName: "weekAhead"
                active: slot.later && slot.index === viewport.dayRowCount
                visible: active
                width: parent.width
                sourceComponent: RowLayout {
                    VeskText {
                        text: L10n.string("本周 / 以后")
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: VeskTheme.textPrimary
                        Accessible.role: Accessible.Heading
                    }
                    Item { Layout.fillWidth: true }
                    VeskText {
                        text: viewport.list.weekAheadCountText
                        font.pixelSize: 11
                        color: VeskTheme.textMuted
                    }
                }
            }
            TimelineRow {
                width: parent.width
                list: viewport.list
                item: viewport.list.rowsRevision, viewport.list.rowAt(slot.index)
            }
            // The groups whose earliest member comes after this row and before the next.
            Repeater {
                id: groupsAfter
                model: slot.later ? [] : (viewport.list.rowsRevision, viewport.list.groupsAt(slot.index + 1))
                delegate: TaskGroupBlock {
                    required property var modelData
                    width: slot.width
                    list: viewport.list
                    group: modelData
                }
            }
        }

        // Room under the last row for the delete notice, which lies over the list's foot.
        footer: Item { height: 24 + (deleteToast.visible ? deleteToast.height + 16 : 0) }
    }

    // What the last delete did, at the foot of the list in view: the card deleted may have been
    // anywhere down the list, far from its top.
    Rectangle {
        id: deleteToast
        objectName: "deleteToast"
        visible: viewport.list.deleteNotice.length > 0
        x: 24
        width: viewport.columnWidth
        height: deleteNotice.implicitHeight
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        radius: 8
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.6)
        DeleteNotice {
            id: deleteNotice
            anchors.fill: parent
            list: viewport.list
        }
    }
}
