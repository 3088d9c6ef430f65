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
        // The list ends above the delete notice while it shows: laid over the list's foot, the
        // notice covered the cards there once the list was scrolled.
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: deleteToast.visible ? deleteToast.top : parent.bottom
        anchors.bottomMargin: deleteToast.visible ? 8 : 0
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }
        // Tab through the desk, the notices and the rows scrolls each control into view.
        VeskFocusInView {}
        // A new count makes the list anew, and the new list guesses the heights of the rows it has
        // not made yet: the keeper finds the row the user saw at the top by its task and holds it
        // where it stood, so a row deleted (or a card made shorter) at the end leaves the rows
        // above in place, never bringing another card's delete under the pointer.
        VeskKeepRowsInPlace {
            rowKey: function(index) {
                const row = viewport.list.rowAt(index)
                return row ? row.id : undefined
            }
        }
        property int rowCount: 0
        model: rowCount
        function refreshCount() {
            const count = viewport.dayRowCount + viewport.laterRowCount
            if (count === rowCount)
                return
            rowCount = count
            forceLayout()
        }
        Component.onCompleted: refreshCount()
        // The header grows upwards when a notice appears in it; a list read from its top stays so.
        // Read from the frame drawn: a list made anew starts at its top for a moment.
        property bool atTop: true
        Connections {
            target: rowsView.Window.window
            function onAfterAnimating() { rowsView.atTop = rowsView.contentY <= rowsView.originY + 1 }
        }
        // Whether the list was at its top when its header last grew: a frame drawn before the move
        // below would read it as scrolled already.
        property bool keepingTop: false
        function keepTop() {
            if (keepingTop)
                contentY = originY
            keepingTop = false
        }

        header: Item {
            width: rowsView.width
            implicitHeight: headerColumn.implicitHeight + 24 + 12
            height: implicitHeight
            onHeightChanged: {
                if (rowsView.atTop || rowsView.keepingTop) {
                    rowsView.keepingTop = true
                    Qt.callLater(rowsView.keepTop)
                }
            }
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
                // A dispatch's notice stands under the item it names: here only while that item's
                // card is not drawn open on the list, so it is never said twice.
                NoticeLine {
                    objectName: "dispatchNotice"
                    width: headerColumn.width
                    text: viewport.model.dispatchNoticeItemId !== "" && viewport.model.dispatchNoticeItemId === viewport.list.openCardId
                          ? "" : viewport.model.dispatchNoticeText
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

        footer: Item { height: 24 }
    }

    // What the last delete did, at the foot of the page under the list: the card deleted may have
    // been anywhere down the list, far from its top.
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
