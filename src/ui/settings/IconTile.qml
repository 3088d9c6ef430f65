import QtQuick
import Vesk.Ui.Kit

// The accent tile behind a card's symbol.
Rectangle {
    id: tile
    property string symbol
    property real symbolSize: 15
    property color tint: VeskTheme.accent

    implicitWidth: 34
    implicitHeight: 34
    radius: 8
    color: VeskTheme.withOpacity(tile.tint, 0.14)
    SystemSymbol {
        anchors.centerIn: parent
        name: tile.symbol
        size: tile.symbolSize
        font.weight: Font.DemiBold
        color: tile.tint
    }
}
