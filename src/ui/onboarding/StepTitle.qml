import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// The heading of a wizard step: its title in a large serif face over a wrapping subtitle.
ColumnLayout {
    property string title
    property string subtitle

    Layout.fillWidth: true
    spacing: 8

    VeskText {
        Layout.fillWidth: true
        text: L10n.string(parent.title)
        font.family: "serif"
        font.pixelSize: 25
        font.bold: true
        color: VeskTheme.textPrimary
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
    }
    VeskText {
        Layout.fillWidth: true
        text: L10n.string(parent.subtitle)
        font.pixelSize: 13
        color: VeskTheme.textSecondary
        wrapMode: Text.Wrap
    }
}
