import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// "AI 排程" (the model arranges the anchor day) and the round plus that opens the add-task sheet.
RowLayout {
    id: controls
    required property PlanHomeModel model
    readonly property DayListModel list: model.dayList
    spacing: 8

    VeskPressable {
        id: schedule
        objectName: "aiScheduleButton"
        enabled: !controls.list.isScheduling
        text: L10n.string("AI 排程")
        leftPadding: 10
        rightPadding: 10
        topPadding: 5
        bottomPadding: 5
        focusRadius: height / 2
        onClicked: controls.list.autoSchedule()
        contentItem: Row {
            spacing: 4
            BusyIndicator {
                visible: controls.list.isScheduling
                running: visible
                width: 12
                height: 12
                padding: 0
            }
            SystemSymbol {
                visible: !controls.list.isScheduling
                name: "wand.and.stars"
                size: 11
                color: VeskTheme.accent
            }
            VeskText {
                text: schedule.text
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: VeskTheme.accent
            }
        }
        background: Rectangle {
            radius: height / 2
            color: VeskTheme.withOpacity(VeskTheme.accent, 0.12)
        }
    }
    VeskPressable {
        objectName: "plusButton"
        text: L10n.string("添加任务")
        implicitWidth: 28
        implicitHeight: 28
        focusRadius: 14
        onClicked: controls.list.showAddTaskSheet = true
        contentItem: SystemSymbol {
            name: "plus"
            size: 14
            font.weight: Font.Bold
            color: "white"
        }
        background: Rectangle {
            radius: 14
            color: VeskTheme.accent
        }
    }
}
