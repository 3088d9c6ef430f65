import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// "＋ 添加任务" of the task desk: opens the add-task sheet for the anchor day.
VeskOutlineCapsuleButton {
    id: button
    required property PlanHomeModel model
    objectName: "addTaskButton"
    compact: true
    text: L10n.string("＋ 添加任务")
    onClicked: button.model.dayList.showAddTaskSheet = true
}
