import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Relationships

// A rounded label in a tint of its own: a project's kind, a relation's status.
Rectangle {
    property alias text: pillLabel.text
    property color tint: VeskTheme.textSecondary
    implicitWidth: pillLabel.implicitWidth + 16
    implicitHeight: pillLabel.implicitHeight + 6
    radius: height / 2
    color: VeskTheme.withOpacity(tint, 0.14)
    VeskText {
        id: pillLabel
        anchors.centerIn: parent
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: parent.tint
    }
}
