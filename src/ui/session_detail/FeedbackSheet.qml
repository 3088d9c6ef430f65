import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.SessionDetail

// "标记分析问题": the problem kinds and a note on one frame's analysis, over a dimmed sheet.
FocusScope {
    id: overlay
    required property FeedbackSheetModel sheet
    // The sheet's state; the model goes away an instant before this view does.
    readonly property var issues: sheet ? sheet.issues : []
    readonly property string comment: sheet ? sheet.comment : ""
    readonly property bool isSubmitted: sheet ? sheet.isSubmitted : false
    readonly property bool canSubmit: sheet ? sheet.canSubmit : false
    readonly property string error: sheet ? sheet.error : ""

    focus: true
    Component.onCompleted: forceActiveFocus()
    Keys.onEscapePressed: overlay.sheet.cancel()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.35)
        MouseArea { anchors.fill: parent }
    }

    Rectangle {
        objectName: "feedbackSheet"
        anchors.centerIn: parent
        width: 360 + 48
        height: column.implicitHeight + 48
        radius: 14
        color: VeskTheme.windowBg
        border.width: 1
        border.color: VeskTheme.separator

        ColumnLayout {
            id: column
            x: 24
            y: 24
            width: 360
            spacing: 16

            RowLayout {
                Layout.fillWidth: true
                SystemSymbol { name: "hand.thumbsdown.fill"; size: 14; color: VeskTheme.danger }
                VeskText {
                    text: L10n.string("标记分析问题")
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                Item { Layout.fillWidth: true }
                VeskPressable {
                    objectName: "feedbackClose"
                    focusPolicy: Qt.TabFocus
                    padding: 2
                    Accessible.name: L10n.string("关闭")
                    onClicked: overlay.sheet.cancel()
                    contentItem: SystemSymbol { name: "xmark.circle.fill"; size: 15; color: VeskTheme.textSecondary }
                }
            }
            VeskText {
                Layout.fillWidth: true
                text: L10n.string("哪些方面不准确？（可多选）")
                font.pixelSize: 12
                color: VeskTheme.textSecondary
                wrapMode: Text.Wrap
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: [
                        {raw: "wrong_task", label: "工作主题不对", symbol: "tag.slash"},
                        {raw: "wrong_state", label: "状态判断错误", symbol: "exclamationmark.arrow.triangle.2.circlepath"},
                        {raw: "wrong_topic", label: "信息领域不对", symbol: "folder.badge.questionmark"},
                        {raw: "wrong_contacts", label: "对接人识别错误", symbol: "person.crop.circle.badge.xmark"},
                        {raw: "wrong_content", label: "具体内容不准确", symbol: "text.badge.xmark"}
                    ]
                    VeskPressable {
                        id: option
                        required property var modelData
                        readonly property bool chosen: overlay.issues.indexOf(modelData.raw) >= 0
                        objectName: "issue_" + modelData.raw
                        Layout.fillWidth: true
                        focusPolicy: Qt.TabFocus
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 6
                        bottomPadding: 6
                        text: L10n.string(modelData.label)
                        accessibleRole: Accessible.CheckBox
                        accessibleCheckable: true
                        accessibleChecked: option.chosen
                        onClicked: overlay.sheet.toggleIssue(modelData.raw)
                        background: Rectangle {
                            radius: 8
                            color: option.chosen ? VeskTheme.withOpacity(VeskTheme.accent, 0.08) : "transparent"
                        }
                        contentItem: RowLayout {
                            spacing: 8
                            SystemSymbol {
                                name: option.chosen ? "checkmark.circle.fill" : "circle"
                                size: 13
                                color: option.chosen ? VeskTheme.accent : VeskTheme.textSecondary
                            }
                            SystemSymbol {
                                Layout.preferredWidth: 18
                                name: option.modelData.symbol
                                size: 11
                                color: VeskTheme.textSecondary
                            }
                            VeskText {
                                Layout.fillWidth: true
                                text: option.text
                                font.pixelSize: 12
                                color: VeskTheme.textPrimary
                            }
                        }
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                VeskText {
                    id: commentLabel
                    text: L10n.string("补充说明（可选）")
                    font.pixelSize: 11
                    color: VeskTheme.textSecondary
                }
                VeskInlineTextField {
                    objectName: "feedbackComment"
                    Layout.fillWidth: true
                    // Named by the label above it: the placeholder is gone once the field holds text.
                    Accessible.name: commentLabel.text
                    placeholderText: L10n.string("例如：实际是在做XX...")
                    text: overlay.comment
                    onTextChanged: if (overlay.sheet) overlay.sheet.comment = text
                }
            }
            VeskText {
                objectName: "feedbackSheetError"
                Layout.fillWidth: true
                visible: overlay.error.length > 0
                text: overlay.error
                font.pixelSize: 11
                color: VeskTheme.danger
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                VeskOutlineCapsuleButton {
                    objectName: "feedbackCancel"
                    compact: true
                    text: L10n.string("取消")
                    onClicked: overlay.sheet.cancel()
                }
                VeskPressable {
                    id: submit
                    objectName: "feedbackSubmit"
                    enabled: overlay.canSubmit
                    opacity: enabled || overlay.isSubmitted ? 1 : 0.5
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 6
                    bottomPadding: 6
                    focusRadius: height / 2
                    text: L10n.string(overlay.isSubmitted ? "已提交" : "提交反馈")
                    onClicked: overlay.sheet.submit()
                    background: Rectangle {
                        radius: height / 2
                        color: overlay.isSubmitted ? VeskTheme.success : VeskTheme.danger
                    }
                    contentItem: Row {
                        spacing: 4
                        SystemSymbol {
                            visible: overlay.isSubmitted
                            name: "checkmark.circle.fill"
                            size: 11
                            color: "white"
                        }
                        VeskText {
                            text: submit.text
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: "white"
                        }
                    }
                }
            }
        }
    }
}
