import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// What a pane shows while it has nothing: a symbol, a title, an optional explanation and, when
// both a label and a handler are given, one bordered button.
Item {
    id: empty
    property string icon
    property string title
    property string subtitle
    property string actionLabel
    // A function without arguments; with `actionLabel` it adds the button.
    property var action: null

    implicitWidth: column.implicitWidth + 64
    implicitHeight: column.implicitHeight + 64

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(implicitWidth, empty.width - 64)
        spacing: 12

        SystemSymbol {
            Layout.alignment: Qt.AlignHCenter
            name: empty.icon
            size: 36
            color: VeskTheme.textMuted
        }
        VeskText {
            Layout.alignment: Qt.AlignHCenter
            text: L10n.string(empty.title)
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: VeskTheme.textPrimary
        }
        VeskText {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 260
            visible: empty.subtitle.length > 0
            text: L10n.string(empty.subtitle)
            font.pixelSize: 11
            color: VeskTheme.textMuted
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            visible: empty.actionLabel.length > 0 && empty.action !== null
            text: L10n.string(empty.actionLabel)
            font.pixelSize: 13
            font.weight: Font.Medium
            palette.buttonText: VeskTheme.accent
            onClicked: empty.action()
        }
    }
}
