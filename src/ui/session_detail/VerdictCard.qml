import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.SessionDetail

// The user's verdict on the recording's L3 recognition: accurate, or problems with their types
// and a note. The header shows what is stored; the draft below is the user's until submitted.
VeskCard {
    id: card
    required property ReportModel report
    padding: 24

    Component.onCompleted: card.report.syncDraft()

    ColumnLayout {
        spacing: 12
        ReportCardHeading {
            Layout.fillWidth: true
            title: "识别准确性反馈"
            stripe: VeskTheme.warning
            VeskText {
                objectName: "storedVerdict"
                visible: card.report.storedVerdict.length > 0
                text: L10n.string(card.report.storedVerdict === "correct" ? "已标记为准确" : "已提交问题反馈")
                font.pixelSize: 11
                color: VeskTheme.textSecondary
            }
        }
        VeskText {
            Layout.fillWidth: true
            text: L10n.string("请标记本次对意图、目标与关联的识别是否准确，帮助持续优化规则。")
            font.pixelSize: 11
            color: VeskTheme.textSecondary
            wrapMode: Text.Wrap
        }
        Row {
            spacing: 8
            Repeater {
                model: [
                    {accurate: true, label: "整体准确", symbol: "hand.thumbsup.fill", tint: "success", draft: 1},
                    {accurate: false, label: "存在问题", symbol: "hand.thumbsdown.fill", tint: "danger", draft: 2}
                ]
                VeskPressable {
                    id: choice
                    required property var modelData
                    readonly property bool chosen: card.report.draftVerdict === modelData.draft
                    objectName: modelData.accurate ? "verdictAccurate" : "verdictProblems"
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 6
                    bottomPadding: 6
                    text: L10n.string(modelData.label)
                    onClicked: card.report.chooseVerdict(modelData.accurate)
                    background: Rectangle {
                        radius: 8
                        color: choice.chosen ? VeskTheme.withOpacity(VeskTheme[choice.modelData.tint], 0.14) : "transparent"
                    }
                    contentItem: Row {
                        spacing: 4
                        SystemSymbol {
                            name: choice.modelData.symbol
                            size: 11
                            color: choice.chosen ? VeskTheme[choice.modelData.tint] : VeskTheme.textSecondary
                        }
                        VeskText {
                            text: choice.text
                            font.pixelSize: 11
                            color: choice.chosen ? VeskTheme[choice.modelData.tint] : VeskTheme.textSecondary
                        }
                    }
                }
            }
        }
        ColumnLayout {
            objectName: "verdictIssues"
            Layout.fillWidth: true
            visible: card.report.draftVerdict === 2
            spacing: 6
            VeskText {
                text: L10n.string("问题类型（可多选）")
                font.pixelSize: 11
                color: VeskTheme.textSecondary
            }
            Repeater {
                model: [
                    {raw: "wrong_task", label: "工作主题不对"},
                    {raw: "wrong_state", label: "状态判断错误"},
                    {raw: "wrong_topic", label: "信息领域不对"},
                    {raw: "wrong_contacts", label: "对接人识别错误"},
                    {raw: "wrong_content", label: "具体内容不准确"}
                ]
                VeskPressable {
                    id: issue
                    required property var modelData
                    readonly property bool ticked: card.report.draftIssues.indexOf(modelData.raw) >= 0
                    Layout.fillWidth: true
                    focusPolicy: Qt.TabFocus
                    text: L10n.string(modelData.label)
                    accessibleRole: Accessible.CheckBox
                    accessibleCheckable: true
                    accessibleChecked: issue.ticked
                    onClicked: card.report.toggleIssue(modelData.raw)
                    contentItem: RowLayout {
                        spacing: 8
                        SystemSymbol {
                            name: issue.ticked ? "checkmark.circle.fill" : "circle"
                            size: 12
                            color: issue.ticked ? VeskTheme.accent : VeskTheme.textSecondary
                        }
                        VeskText {
                            Layout.fillWidth: true
                            text: issue.text
                            font.pixelSize: 11
                            color: VeskTheme.textPrimary
                        }
                    }
                }
            }
        }
        VeskInlineTextArea {
            objectName: "verdictComment"
            Layout.fillWidth: true
            minimumLines: 2
            maximumLines: 4
            placeholderText: L10n.string("补充说明（可选）")
            accessibleName: L10n.string("补充说明（可选）")
            text: card.report.draftComment
            onTextChanged: card.report.draftComment = text
        }
        RowLayout {
            Layout.fillWidth: true
            VeskText {
                objectName: "verdictError"
                Layout.fillWidth: true
                visible: card.report.verdictError.length > 0
                text: card.report.verdictError
                font.pixelSize: 11
                color: VeskTheme.danger
                wrapMode: Text.Wrap
            }
            Item { Layout.fillWidth: true; visible: card.report.verdictError.length === 0 }
            VeskGoldCapsuleButton {
                objectName: "submitVerdict"
                compact: true
                text: L10n.string("提交反馈")
                enabled: card.report.canSubmitVerdict
                opacity: enabled ? 1 : 0.5
                onClicked: card.report.submitVerdict()
            }
        }
    }
}
