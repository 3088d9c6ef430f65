import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The today-tasks tab: the task desk, the notices, the anchor day's groups and rows, and the open
// items of the days after today.
TaskListViewport {
    id: viewport
    required property PlanHomeModel model
    readonly property DayListModel list: model.dayList
    spacing: 24

    TaskDesk {
        width: viewport.columnWidth
        model: viewport.model
    }
    AcceptNoticeBanner {
        width: viewport.columnWidth
        model: viewport.model
    }
    NoticeLine {
        width: viewport.columnWidth
        text: viewport.model.dispatchNoticeText
        dismissAction: function() { viewport.model.dismissDispatchNotice() }
    }
    NoticeLine {
        width: viewport.columnWidth
        text: viewport.model.saveError
    }
    DeleteNotice {
        width: viewport.columnWidth
        list: viewport.list
    }

    Column {
        objectName: "daySection"
        width: viewport.columnWidth
        spacing: 12
        RowLayout {
            width: parent.width
            spacing: 8
            Text {
                objectName: "dayTitle"
                text: viewport.list.title
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
                Accessible.role: Accessible.Heading
            }
            Item { Layout.fillWidth: true }
            Text {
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
        Column {
            objectName: "emptyDay"
            visible: viewport.list.isEmpty
            width: parent.width
            topPadding: 24
            bottomPadding: 24
            spacing: 12
            SystemSymbol {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "calendar.badge.plus"
                size: 22
                color: VeskTheme.textMuted
            }
            Text {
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
                contentItem: Text {
                    text: emptyAdd.text
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: VeskTheme.accent
                }
            }
        }
        Repeater {
            model: viewport.list.isEmpty ? [] : viewport.list.groups
            delegate: TaskGroupBlock {
                required property var modelData
                width: viewport.columnWidth
                list: viewport.list
                group: modelData
            }
        }
        TimelineList {
            objectName: "dayRows"
            width: parent.width
            list: viewport.list
            rows: viewport.list.isEmpty ? [] : viewport.list.rows
        }
    }

    Column {
        objectName: "weekAhead"
        visible: viewport.list.weekAheadRows.length > 0
        width: viewport.columnWidth
        spacing: 8
        RowLayout {
            width: parent.width
            Text {
                text: L10n.string("本周 / 以后")
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
                Accessible.role: Accessible.Heading
            }
            Item { Layout.fillWidth: true }
            Text {
                text: viewport.list.weekAheadCountText
                font.pixelSize: 11
                color: VeskTheme.textMuted
            }
        }
        TimelineList {
            width: parent.width
            list: viewport.list
            rows: viewport.list.weekAheadRows
        }
    }
}
