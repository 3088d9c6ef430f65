import QtQuick
import Vesk.Ui.Kit

// A small capsule tag: a symbol and a looked-up text on one line, on the hover colour, never
// interactive. Held to `maximumWidth` (the room of the row it sits in), the text ends in an
// ellipsis inside the capsule instead of running past it over what lies beside.
Rectangle {
    id: pill
    property string icon
    property string text
    property real maximumWidth: Number.POSITIVE_INFINITY

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: VeskTheme.hoverBg

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        SystemSymbol {
            id: symbol
            anchors.verticalCenter: parent.verticalCenter
            name: pill.icon
            size: 10
            color: VeskTheme.textSecondary
        }
        VeskText {
            objectName: "contextPillText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, Math.max(0, pill.maximumWidth - 16 - symbol.width - row.spacing))
            text: L10n.string(pill.text)
            font.pixelSize: 11
            color: VeskTheme.textSecondary
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
}
