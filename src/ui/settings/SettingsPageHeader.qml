import QtQuick
import Vesk.Ui.Kit

// The title block that opens a settings page: the title, the paragraph under it (both looked up)
// and, when given, a note with its symbol (shown as passed). Grows with its wrapped lines.
Column {
    id: header
    property string title
    property string subtitle
    property string note: ""
    property string noteIcon: "lock.shield"

    spacing: 8
    bottomPadding: 4

    VeskText {
        width: header.width
        text: L10n.string(header.title)
        font.pixelSize: 22
        font.bold: true
        color: VeskTheme.textPrimary
        wrapMode: Text.Wrap
    }
    VeskText {
        width: header.width
        text: L10n.string(header.subtitle)
        font.pixelSize: 13
        color: VeskTheme.textSecondary
        lineHeight: 1.2
        wrapMode: Text.Wrap
    }
    Row {
        visible: header.note !== ""
        topPadding: 2
        spacing: 6
        width: header.width
        SystemSymbol {
            id: noteSymbol
            name: header.noteIcon
            size: 12
            color: VeskTheme.accent
        }
        VeskText {
            width: header.width - noteSymbol.width - 6
            text: header.note
            font.pixelSize: 12
            color: VeskTheme.textMuted
            wrapMode: Text.Wrap
        }
    }
}
