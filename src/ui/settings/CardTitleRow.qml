import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// A card's heading: the symbol tile, then the title over its subtitle (looked up unless `verbatim`).
RowLayout {
    id: row
    property string icon
    property string title
    property string subtitle
    property bool verbatim: false

    width: parent ? parent.width : implicitWidth
    spacing: 12
    IconTile {
        symbol: row.icon
        Layout.alignment: Qt.AlignVCenter
    }
    Column {
        Layout.fillWidth: true
        spacing: 2
        VeskText {
            width: parent.width
            text: row.verbatim ? row.title : L10n.string(row.title)
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: VeskTheme.textPrimary
            wrapMode: Text.Wrap
        }
        VeskText {
            width: parent.width
            text: row.verbatim ? row.subtitle : L10n.string(row.subtitle)
            font.pixelSize: 12
            color: VeskTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
