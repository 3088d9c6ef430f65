import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The editor's two agent sheets: the decomposition preview and the confirmation of a sub-step's
// action, which lists every parameter before anything runs. Each lies over the editor and takes
// the keys while it is open, so its Esc closes it and not the editor below.
Item {
    id: sheets
    required property DecompositionModel decomposition
    required property SubStepExecutionModel execution
    // The room the sheets may take, centred on the editor: the plan screen's (the editor's own
    // where it stands alone).
    property real roomWidth: width
    property real roomHeight: height
    anchors.fill: parent

    VeskSheet {
        objectName: "decomposePreview"
        title: L10n.string("AI 拆解预览")
        modal: true
        focus: true
        anchors.centerIn: parent
        padding: 0
        width: Math.min(Math.max(560, sheets.width - 40), sheets.roomWidth - 40)
        height: Math.min(Math.max(460, sheets.height - 60), sheets.roomHeight - 40)
        visible: sheets.decomposition.showSheet
        closePolicy: Popup.CloseOnEscape
        onOpened: preview.focusFirst()
        onClosed: sheets.decomposition.cancelSheet()
        contentItem: DecomposePreviewSheet {
            id: preview
            decomposition: sheets.decomposition
        }
    }

    VeskSheet {
        objectName: "executeConfirm"
        title: L10n.string("确认执行")
        modal: true
        focus: true
        anchors.centerIn: parent
        padding: 0
        width: Math.min(440, sheets.width - 40)
        visible: sheets.execution.showConfirm
        closePolicy: Popup.CloseOnEscape
        onOpened: runButton.forceActiveFocus(Qt.PopupFocusReason)
        onClosed: sheets.execution.cancelConfirm()
        contentItem: Rectangle {
            color: VeskTheme.windowBg
            radius: 12
            implicitHeight: confirmColumn.implicitHeight + 40
            // Placed by a positioner: a layout keeps a wrapping text's first height, taken before
            // its width settled.
            Column {
                id: confirmColumn
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 12
                VeskText {
                    id: confirmTitle
                    objectName: "executeConfirmTitle"
                    text: L10n.string("确认执行")
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                VeskText {
                    id: confirmMessage
                    objectName: "executeConfirmMessage"
                    width: parent.width
                    text: sheets.execution.confirmMessage
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    color: VeskTheme.textPrimary
                }
                // The texts the question is about, and every parameter, each apart from our words,
                // in a box that scrolls: however long they are, the sheet, centred, stays inside the
                // room it is given less a margin (as the preview does), its title and its buttons in
                // sight. Their room is that less the sheet's padding, its title and its sentence.
                ConfirmationTexts {
                    id: confirmTexts
                    width: parent.width
                    room: sheets.roomHeight - 40 - 40 - confirmTitle.implicitHeight - confirmMessage.implicitHeight
                          - confirmColumn.spacing * 2
                    spacing: 12
                    textSpacing: 12
                    markSize: 12
                    pieces: sheets.execution.confirmPieces
                    boxName: "executeConfirmTexts"
                    noticeName: "executeConfirmNotice"
                    // confirmPieces is read so that each new question words its notice again: a call
                    // alone is not followed.
                    notice: {
                        sheets.execution.confirmPieces
                        return sheets.execution.confirmNotice(confirmTexts.outOfSight, confirmTexts.trailingOutOfSight)
                    }
                    widestNotice: sheets.execution.confirmNotice(sheets.execution.confirmPieces.map(piece => piece.mark), true)
                    buttons: [
                        VeskOutlineCapsuleButton {
                            objectName: "executeCancel"
                            compact: true
                            text: L10n.string("取消")
                            onClicked: sheets.execution.cancelConfirm()
                        },
                        VeskGoldCapsuleButton {
                            id: runButton
                            objectName: "executeRun"
                            compact: true
                            text: L10n.string("执行")
                            onClicked: sheets.execution.confirmRun()
                        }
                    ]
                    OutsideTextBox {
                        objectName: "executeConfirmParameters"
                        Layout.fillWidth: true
                        text: sheets.execution.confirmParameters
                    }
                }
            }
        }
    }
}
