import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// A page that is not part of this build: its name and one sentence, centred on the window colour.
Rectangle {
    id: placeholder
    property string title
    property string note
    color: VeskTheme.windowBg

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(360, parent.width - 48)
        spacing: 10
        VeskText {
            Layout.alignment: Qt.AlignHCenter
            text: L10n.string(placeholder.title)
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: VeskTheme.textPrimary
            Accessible.role: Accessible.Heading
        }
        VeskText {
            Layout.fillWidth: true
            text: L10n.string(placeholder.note)
            font.pixelSize: 13
            color: VeskTheme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
