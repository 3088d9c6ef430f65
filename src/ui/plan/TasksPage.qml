import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The tasks page: the tab bar over the pending list, the today-tasks desk or the calendar.
ColumnLayout {
    id: tasks
    required property PlanHomeModel model
    readonly property int submodule: model.router.selectedTasksSubmodule
    // The least width the page can be laid out in: its tab row whole (its controls wrap under the
    // tabs).
    readonly property int leastWidth: tabBar.implicitWidth
    spacing: 0

    TasksTabBar {
        id: tabBar
        objectName: "tasksTabBar"
        Layout.fillWidth: true
        model: tasks.model
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: VeskTheme.separator
    }
    Loader {
        Layout.fillWidth: true
        Layout.fillHeight: true
        sourceComponent: tasks.model.face === "calendar" || tasks.submodule === 2 ? calendarPane
                       : tasks.submodule === 0 ? pendingPane : todayTasksPane
    }

    Component {
        id: pendingPane
        PendingView { model: tasks.model }
    }
    Component {
        id: todayTasksPane
        TodayTasksView { model: tasks.model }
    }
    Component {
        id: calendarPane
        CalendarPane { model: tasks.model }
    }
}
