import QtQuick
import Vesk.Ui.Kit

// A small coloured label: `text` as given (not looked up) in `tint`, on `tint` at 15 %.
Rectangle {
    id: badge
    property string text
    property color tint: VeskTheme.accent

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: VeskTheme.withOpacity(tint, 0.15)

    VeskText {
        id: label
        anchors.centerIn: parent
        text: badge.text
        font.pixelSize: 10
        font.weight: Font.DemiBold
        color: badge.tint
    }
}
