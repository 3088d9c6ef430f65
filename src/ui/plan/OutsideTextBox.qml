import QtQuick
import Vesk.Ui.Kit

// A text from outside (read from the screen, written by the model) set apart from our own words:
// plain, in a tinted box of its own, in a face our sentences never take.
Rectangle {
    id: box
    property alias text: label.text
    implicitHeight: label.implicitHeight + 8
    implicitWidth: label.implicitWidth + 12
    radius: 4
    color: VeskTheme.withOpacity(VeskTheme.accent, 0.08)
    border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.35)
    border.width: 1

    VeskText {
        id: label
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        font.pixelSize: 11
        font.family: "monospace"
        wrapMode: Text.WrapAnywhere
        color: VeskTheme.textPrimary
    }
}
