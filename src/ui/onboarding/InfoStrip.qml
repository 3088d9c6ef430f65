import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// A tinted explanation: a symbol beside a title and a wrapping detail, on the accent at 7 %.
Rectangle {
    id: strip
    property string icon
    property string title
    property string detail

    Layout.fillWidth: true
    implicitHeight: row.implicitHeight + 24
    radius: 8
    color: VeskTheme.withOpacity(VeskTheme.accent, 0.07)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        SystemSymbol {
            Layout.preferredWidth: 24
            Layout.alignment: Qt.AlignTop
            name: strip.icon
            size: 14
            font.weight: Font.DemiBold
            color: VeskTheme.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 3
            VeskText {
                Layout.fillWidth: true
                text: L10n.string(strip.title)
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
                wrapMode: Text.Wrap
            }
            VeskText {
                Layout.fillWidth: true
                text: L10n.string(strip.detail)
                font.pixelSize: 11
                color: VeskTheme.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }
}
