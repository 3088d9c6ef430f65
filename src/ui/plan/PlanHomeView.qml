import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The plan screen: the today page, or the tab bar of the tasks page over the pending list, the
// today-tasks desk or the calendar; and the sheet of older and archived suggestions.
Rectangle {
    id: view
    required property PlanHomeModel model
    readonly property int submodule: model.router.selectedTasksSubmodule

    color: VeskTheme.windowBg
    Accessible.role: Accessible.Pane
    Accessible.name: model.pageTitle
    Component.onCompleted: model.appear()
    Component.onDestruction: model.disappear()

    Loader {
        anchors.fill: parent
        sourceComponent: view.model.face === "today" ? todayPage : tasksPage
    }

    Component {
        id: todayPage
        TodayPage { model: view.model }
    }
    Component {
        id: tasksPage
        ColumnLayout {
            spacing: 0
            TasksTabBar {
                objectName: "tasksTabBar"
                Layout.fillWidth: true
                model: view.model
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: VeskTheme.separator
            }
            Loader {
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: view.model.face === "calendar" || view.submodule === 2 ? calendarPane
                               : view.submodule === 0 ? pendingPane : todayTasksPane
            }
        }
    }
    Component {
        id: pendingPane
        PendingView { model: view.model }
    }
    Component {
        id: todayTasksPane
        TodayTasksView { model: view.model }
    }
    Component {
        id: calendarPane
        Rectangle {
            objectName: "calendarPlaceholder"
            color: VeskTheme.cardBg
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(360, parent.width - 48)
                spacing: 10
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.string("日历")
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                Text {
                    Layout.fillWidth: true
                    text: L10n.string("这一页还在制作中，完成后会出现在这里。")
                    font.pixelSize: 13
                    color: VeskTheme.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    Popup {
        objectName: "staleSheet"
        modal: true
        focus: true
        anchors.centerIn: parent
        padding: 0
        width: Math.min(Math.max(520, view.width * 0.6), view.width - 40)
        height: Math.min(Math.max(420, view.height * 0.7), view.height - 40)
        visible: view.model.showStaleSuggestions
        onClosed: view.model.showStaleSuggestions = false
        contentItem: StaleSuggestionsSheet { model: view.model }
    }
}
