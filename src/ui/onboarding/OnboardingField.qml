import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// A labelled input: the title and the hint over the field the caller puts inside.
ColumnLayout {
    id: field
    property string title
    property string hint
    default property alias content: holder.data

    Layout.fillWidth: true
    spacing: 6

    VeskText {
        Layout.fillWidth: true
        text: L10n.string(field.title)
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: VeskTheme.textPrimary
    }
    VeskText {
        Layout.fillWidth: true
        text: L10n.string(field.hint)
        font.pixelSize: 11
        color: VeskTheme.textMuted
        wrapMode: Text.Wrap
    }
    ColumnLayout {
        id: holder
        Layout.fillWidth: true
    }
}
