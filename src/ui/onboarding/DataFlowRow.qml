import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// A privacy card: a symbol on a tinted tile beside a title and a wrapping detail.
RowLayout {
    id: row
    property string icon
    property string title
    property string detail
    property color tint: VeskTheme.analysis

    Layout.fillWidth: true
    spacing: 12

    Rectangle {
        Layout.alignment: Qt.AlignTop
        implicitWidth: 34
        implicitHeight: 34
        radius: 8
        color: VeskTheme.withOpacity(row.tint, 0.12)
        SystemSymbol {
            anchors.centerIn: parent
            name: row.icon
            size: 16
            color: row.tint
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 3
        VeskText {
            Layout.fillWidth: true
            text: L10n.string(row.title)
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: VeskTheme.textPrimary
            wrapMode: Text.Wrap
        }
        VeskText {
            Layout.fillWidth: true
            text: L10n.string(row.detail)
            font.pixelSize: 11
            color: VeskTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
