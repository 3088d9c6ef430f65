import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// "＋ 添加任务": the add-task sheet is not part of this build, so the button stays disabled and
// says why under the pointer and to assistive technologies.
Item {
    id: holder
    required property PlanHomeModel model
    readonly property string reason: L10n.string("添加任务的面板还在制作中，可以先在「待确认」里把建议加入日历。")
    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    VeskOutlineCapsuleButton {
        id: button
        objectName: "addTaskButton"
        compact: true
        enabled: false
        opacity: 0.5
        text: L10n.string("＋ 添加任务")
        Accessible.description: holder.reason
    }
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: holder.reason
    ToolTip.delay: 500
}
