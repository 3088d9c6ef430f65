import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// A glyph beside a wrapping line of plain text, in one colour.
RowLayout {
    id: line
    property string glyph
    property string text
    property color color: VeskTheme.textSecondary
    property int pixelSize: 11
    property int weight: Font.Normal
    spacing: 5
    Layout.fillWidth: true
    SystemSymbol { name: line.glyph; size: line.pixelSize - 1; color: line.color; Layout.alignment: Qt.AlignTop; Layout.topMargin: 2 }
    VeskText {
        Layout.fillWidth: true
        text: line.text
        color: line.color
        font.pixelSize: line.pixelSize
        font.weight: line.weight
        wrapMode: Text.Wrap
    }
}
