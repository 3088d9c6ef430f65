import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The editor's two agent sheets: the decomposition preview and the confirmation of a sub-step's
// action, which lists every parameter before anything runs.
Item {
    id: sheets
    required property DecompositionModel decomposition
    required property SubStepExecutionModel execution
    anchors.fill: parent

    VeskSheet {
        objectName: "decomposePreview"
        modal: true
        anchors.centerIn: parent
        padding: 0
        width: Math.max(560, sheets.width - 40)
        height: Math.max(460, sheets.height - 60)
        visible: sheets.decomposition.showSheet
        closePolicy: Popup.CloseOnEscape
        onClosed: sheets.decomposition.cancelSheet()
        contentItem: DecomposePreviewSheet { decomposition: sheets.decomposition }
    }

    VeskSheet {
        objectName: "executeConfirm"
        modal: true
        anchors.centerIn: parent
        padding: 0
        width: Math.min(440, sheets.width - 40)
        visible: sheets.execution.showConfirm
        closePolicy: Popup.CloseOnEscape
        onClosed: sheets.execution.cancelConfirm()
        contentItem: Rectangle {
            color: VeskTheme.windowBg
            radius: 12
            implicitHeight: confirmColumn.implicitHeight + 40
            ColumnLayout {
                id: confirmColumn
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 12
                VeskText {
                    text: L10n.string("确认执行")
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                VeskText {
                    objectName: "executeConfirmMessage"
                    Layout.fillWidth: true
                    text: sheets.execution.confirmMessage
                    font.pixelSize: 12
                    font.family: "monospace"
                    wrapMode: Text.WrapAnywhere
                    color: VeskTheme.textPrimary
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    VeskOutlineCapsuleButton {
                        objectName: "executeCancel"
                        compact: true
                        text: L10n.string("取消")
                        onClicked: sheets.execution.cancelConfirm()
                    }
                    VeskGoldCapsuleButton {
                        objectName: "executeRun"
                        compact: true
                        text: L10n.string("执行")
                        onClicked: sheets.execution.confirmRun()
                    }
                }
            }
        }
    }
}
