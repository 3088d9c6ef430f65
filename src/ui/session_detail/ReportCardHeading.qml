import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// A report card's heading: a coloured stripe and the looked-up title, and whatever follows it
// in the row.
RowLayout {
    id: heading
    property string title
    property color stripe: VeskTheme.accent
    default property alias trailing: tail.data

    spacing: 8
    Rectangle {
        implicitWidth: 3
        implicitHeight: 16
        radius: 2
        color: heading.stripe
    }
    VeskText {
        text: L10n.string(heading.title)
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: VeskTheme.textPrimary
    }
    Item { Layout.fillWidth: true }
    Row {
        id: tail
        spacing: 8
    }
}
