import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// A small capsule tag: a symbol and a looked-up text, on the hover colour, never interactive.
Rectangle {
    id: pill
    property string icon
    property string text

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: VeskTheme.hoverBg

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 4
        SystemSymbol {
            name: pill.icon
            size: 10
            color: VeskTheme.textSecondary
        }
        VeskText {
            text: L10n.string(pill.text)
            font.pixelSize: 11
            color: VeskTheme.textSecondary
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
}
