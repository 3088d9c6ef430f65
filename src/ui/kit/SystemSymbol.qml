import QtQuick
import Vesk.Ui.Kit

// A system symbol by its SF Symbols name, drawn as a glyph.
VeskText {
    property string name
    property real size: 13

    text: SystemSymbols.glyph(name)
    font.family: SystemSymbols.family
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
