import QtQuick
import Vesk.Ui.Kit

// A prominent button in a colour of its caller's (a card's theme colour): `text` as given (not
// looked up), caption size, semibold, in the on-accent colour on a rounded fill of `tint`, lighter
// under the pointer.
VeskPressable {
    id: button
    property color tint: VeskTheme.accent

    leftPadding: 12
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    focusRadius: 7

    contentItem: VeskText {
        text: button.text
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: VeskTheme.onAccent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 7
        color: button.hovered ? Qt.lighter(button.tint, 1.08) : button.tint
    }
}
