import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The tool's answer pasted by hand when it cannot be fetched: read as a recovered answer would be,
// stored on the run as completed, and still to be judged in the banner.
ColumnLayout {
    id: sheet
    required property PlanDispatchModel dispatch
    spacing: 16

    RowLayout {
        Layout.fillWidth: true
        VeskText { text: L10n.string("粘贴执行结果"); font.pixelSize: 16; font.weight: Font.Bold }
        Item { Layout.fillWidth: true }
        Button { text: L10n.string("取消"); flat: true; onClicked: sheet.dispatch.cancelManualResult() }
    }
    VeskText { text: sheet.dispatch.manualResultExplanation; font.pixelSize: 11; color: VeskTheme.textSecondary; Layout.fillWidth: true; wrapMode: Text.Wrap }
    // The kit's framed field: Tab moves on to "确认结果" instead of typing a tab into the answer.
    VeskInlineTextArea {
        objectName: "manualResultText"
        Layout.fillWidth: true
        Layout.preferredHeight: 160
        Layout.minimumHeight: 72
        placeholderText: L10n.string("粘贴执行结果")
        text: sheet.dispatch.manualResultText
        textArea.textFormat: TextEdit.PlainText
        textArea.font.family: "monospace"
        onEdited: (text) => sheet.dispatch.manualResultText = text
    }
    RowLayout {
        Button {
            objectName: "confirmManualResult"
            text: L10n.string("确认结果")
            highlighted: true
            enabled: sheet.dispatch.canConfirmManualResult
            onClicked: sheet.dispatch.applyManualResult()
        }
        Item { Layout.fillWidth: true }
    }
    VeskText { visible: sheet.dispatch.manualResultError !== ""; text: sheet.dispatch.manualResultError; font.pixelSize: 11; color: VeskTheme.warning; Layout.fillWidth: true; wrapMode: Text.Wrap }
    Item { Layout.fillHeight: true }
}
