import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan
import Vesk.Ui.History

// The last stop before a plan item goes to a tool: what will be sent, the pre-dispatch check with
// its high-risk ticks, and "取消" or the send button, enabled once every high-risk action is ticked
// and the tool is installed.
ColumnLayout {
    id: sheet
    required property PlanDispatchModel dispatch
    readonly property var preview: dispatch.preview
    spacing: 14

    VeskText { objectName: "previewTitle"; text: sheet.preview.title || ""; font.pixelSize: 17; font.weight: Font.DemiBold }
    VeskText { text: sheet.preview.note || ""; font.pixelSize: 12; color: VeskTheme.textSecondary; Layout.fillWidth: true; wrapMode: Text.Wrap }
    VeskScrollView {
        id: scroller
        Layout.fillWidth: true
        Layout.fillHeight: true
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        // The bar is always there: the card keeps clear of it rather than run under it.
        contentWidth: availableWidth - ScrollBar.vertical.width - 6
        DispatchVerificationCard {
            objectName: "previewCard"
            visible: !!sheet.preview.card
            width: scroller.contentWidth
            card: sheet.preview.card || ({})
            onAcknowledgementToggled: id => sheet.dispatch.toggleAcknowledgement(id)
        }
    }
    // Tab to a control of the card below the visible part (the prompt's row) scrolls it into view.
    VeskFocusInView {}
    RowLayout {
        Layout.fillWidth: true
        VeskOutlineCapsuleButton { objectName: "previewCancel"; compact: true; text: L10n.string("取消"); onClicked: sheet.dispatch.cancelPreview() }
        Item { Layout.fillWidth: true }
        VeskGoldCapsuleButton {
            objectName: "previewSend"
            compact: true
            text: sheet.preview.sendText || ""
            enabled: sheet.dispatch.canSend
            opacity: enabled ? 1 : 0.5
            onClicked: sheet.dispatch.send()
        }
    }
}
