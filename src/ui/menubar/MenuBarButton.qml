import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// One shortcut row of the popover: an icon, the title (already in the running language) and a
// click action.
Item {
    id: row
    property string title
    property string icon
    signal clicked()

    implicitHeight: content.implicitHeight + 10
    implicitWidth: content.implicitWidth + 16

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: area.containsMouse ? VeskTheme.hoverBg : "transparent"
    }
    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        SystemSymbol {
            Layout.preferredWidth: 16
            name: row.icon
            color: VeskTheme.textSecondary
        }
        VeskText {
            text: row.title
            color: VeskTheme.textPrimary
            font.pixelSize: 13
        }
        Item { Layout.fillWidth: true }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.clicked()
    }
}
