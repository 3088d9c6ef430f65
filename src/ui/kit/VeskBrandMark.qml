import QtQuick
import Vesk.Ui.Kit

// The product's symbol stroked in the accent colour, in a frame `width` wide and `width` / 1.6
// high, with a line 0.055 `width` wide.
Item {
    id: mark
    implicitWidth: 30
    implicitHeight: width / 1.6
    height: width / 1.6
    property color strokeColor: VeskTheme.accent

    Accessible.role: Accessible.Graphic
    Accessible.name: L10n.string("Vesk 品牌标志")

    VeskBrandSymbolItem {
        anchors.fill: parent
        strokeColor: mark.strokeColor
        lineWidth: 0.055 * mark.width
    }
}
