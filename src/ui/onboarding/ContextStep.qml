import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Onboarding

// A little work context: the user's name, duties and outputs, and the one thing to move forward
// now. All optional; typing only changes the wizard, the finish stores them.
ColumnLayout {
    id: step
    required property OnboardingModel model
    spacing: 24

    StepTitle {
        title: "给 Vesk 一个判断锚点"
        subtitle: "职责决定什么算有价值的产出，当前目标决定观察时应该优先关注什么。都可以留空，之后随时能在设置 → 工作上下文里补。"
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 16
        OnboardingField {
            title: "你的名字"
            hint: "可选，用于避免把你自己识别成联系人。"
            VeskInlineTextField {
                objectName: "nameField"
                Layout.fillWidth: true
                placeholderText: L10n.string("例如：佩米")
                text: step.model.inputDisplayName
                onTextEdited: step.model.inputDisplayName = text
                Accessible.name: L10n.string("你的名字")
            }
        }
        OnboardingField {
            title: "你的职责与常见产出"
            hint: "例如负责什么项目，通常需要交付文档、决策、代码还是运营结果。"
            VeskInlineTextArea {
                objectName: "roleField"
                Layout.fillWidth: true
                placeholderText: L10n.string("例如：负责 Vesk 的产品与开发，产出产品决策、体验方案和可发布版本")
                text: step.model.inputRole
                onEdited: (text) => step.model.inputRole = text
                accessibleName: L10n.string("你的职责与常见产出")
            }
        }
        OnboardingField {
            title: "现在最想推进的一件事"
            hint: "只写一件真实任务。Vesk 会用它过滤不相关的建议。"
            VeskInlineTextArea {
                objectName: "goalField"
                Layout.fillWidth: true
                placeholderText: L10n.string("例如：梳理 Vesk 产品并完成第一版 UI 与体验优化")
                text: step.model.inputGoal
                onEdited: (text) => step.model.inputGoal = text
                accessibleName: L10n.string("现在最想推进的一件事")
            }
        }
    }
    InfoStrip {
        icon: "target"
        title: "这不是待办清单"
        detail: "目标只作为理解和筛选依据。真正的下一步仍然来自你实际的工作现场。"
    }
}
