import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// "AI 拆解预览": the model's proposed sub-steps, each ticked and renamable; "取消" keeps the list
// as it was, the confirm button adds the ticked ones in place of the open AI sub-steps.
Rectangle {
    id: sheet
    required property DecompositionModel decomposition
    color: VeskTheme.windowBg
    implicitWidth: 560
    implicitHeight: 460

    // The keys start on the confirm button, or on "取消" while nothing is ticked.
    function focusFirst() { (confirmButton.enabled ? confirmButton : cancelButton).forceActiveFocus(Qt.PopupFocusReason) }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 24
            Layout.bottomMargin: 12
            VeskText {
                text: L10n.string("AI 拆解预览")
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
            }
            Item { Layout.fillWidth: true }
            VeskOutlineCapsuleButton {
                id: cancelButton
                objectName: "decomposeCancel"
                compact: true
                text: L10n.string("取消")
                onClicked: sheet.decomposition.cancelSheet()
            }
        }
        VeskText {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            text: L10n.string("请确认需要加入的步骤，可取消勾选或修改标题。")
            font.pixelSize: 11
            wrapMode: Text.Wrap
            color: VeskTheme.textSecondary
        }
        VeskScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            contentWidth: availableWidth
            // The proposals' rows go when another breakdown drafts fewer: in a positioner, not in
            // a layout, which keeps the rows it lost until its next pass (a width change before
            // that laid out the freed rows).
            Column {
                id: proposalColumn
                width: parent.width
                spacing: 8
                Item { width: 1; height: 4 }
                Repeater {
                    model: sheet.decomposition.suggestionList
                    delegate: UICard {
                        id: row
                        required property var modelData
                        required property int index
                        x: 24
                        width: proposalColumn.width - 48
                        padding: 12
                        ColumnLayout {
                            spacing: 8
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                VeskPressable {
                                    objectName: "decomposeToggle:" + row.index
                                    text: row.modelData.title
                                    focusRadius: 8
                                    accessibleRole: Accessible.CheckBox
                                    accessibleCheckable: true
                                    accessibleChecked: row.modelData.isSelected === true
                                    onClicked: sheet.decomposition.toggleSuggestion(row.index)
                                    contentItem: SystemSymbol {
                                        name: row.modelData.isSelected ? "checkmark.circle.fill" : "circle"
                                        size: 15
                                        color: row.modelData.isSelected ? VeskTheme.accent : VeskTheme.textSecondary
                                    }
                                }
                                TextField {
                                    objectName: "decomposeTitle:" + row.index
                                    Layout.fillWidth: true
                                    placeholderText: L10n.string("步骤标题")
                                    Accessible.name: L10n.string("步骤标题")
                                    text: row.modelData.title
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    background: null
                                    onTextEdited: sheet.decomposition.setSuggestionTitle(row.index, text)
                                }
                            }
                            VeskText {
                                Layout.fillWidth: true
                                visible: row.modelData.description.length > 0
                                text: row.modelData.description
                                font.pixelSize: 11
                                wrapMode: Text.Wrap
                                color: VeskTheme.textSecondary
                            }
                        }
                    }
                }
                Item { width: 1; height: 4 }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 24
            Layout.topMargin: 12
            Item { Layout.fillWidth: true }
            VeskGoldCapsuleButton {
                id: confirmButton
                objectName: "decomposeConfirm"
                text: sheet.decomposition.confirmTitle
                enabled: sheet.decomposition.selectedCount > 0
                onClicked: sheet.decomposition.confirmSheet()
            }
        }
    }
}
