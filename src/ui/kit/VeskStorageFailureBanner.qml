import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// Why nothing can be kept (a full disk), above a screen until there is room again: no close
// button, it goes when its text does. Hidden while the text is empty; the caller places it.
Rectangle {
    id: banner
    property string text
    objectName: "storageFailureBanner"
    visible: text.length > 0
    implicitHeight: storageRow.implicitHeight + 20
    radius: 10
    color: VeskTheme.cardBg
    border.width: 1
    border.color: VeskTheme.withOpacity(VeskTheme.danger, 0.35)
    RowLayout {
        id: storageRow
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 8
        SystemSymbol {
            Layout.alignment: Qt.AlignTop
            name: "exclamationmark.triangle.fill"
            color: VeskTheme.danger
        }
        VeskText {
            objectName: "storageFailureText"
            Layout.fillWidth: true
            text: banner.text
            font.pixelSize: 13
            font.weight: Font.Medium
            color: VeskTheme.textPrimary
            wrapMode: Text.Wrap
        }
    }
}
