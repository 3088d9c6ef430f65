import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// A labelled input: the title and the hint over the field the caller puts inside. A column, not a
// layout: the hint wraps once it has its width, and a layout would keep the one-line height it read
// before, the hint's second line then drawn under the field.
Column {
    id: field
    property string title
    property string hint
    default property alias content: holder.data

    Layout.fillWidth: true
    spacing: 6

    VeskText {
        width: field.width
        text: L10n.string(field.title)
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: VeskTheme.textPrimary
    }
    VeskText {
        width: field.width
        text: L10n.string(field.hint)
        font.pixelSize: 11
        color: VeskTheme.textMuted
        wrapMode: Text.Wrap
    }
    ColumnLayout {
        id: holder
        width: field.width
    }
}
