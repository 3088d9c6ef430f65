import QtQuick
import Vesk.Ui.Kit

// The keyboard focus of its parent, drawn as an accent outline just outside it; shown only while
// the focus came from the keyboard.
Rectangle {
    property Item target: parent
    property real cornerRadius: 8

    anchors.fill: target
    anchors.margins: -3
    radius: cornerRadius + 3
    color: "transparent"
    border.width: 2
    border.color: VeskTheme.accent
    visible: target !== null && target.activeFocus
             && (target.visualFocus === undefined || target.visualFocus)
    z: 100
}
