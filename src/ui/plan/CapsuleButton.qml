import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit

// A small capsule of the suggestion card: a text (or, with `symbol`, a round icon whose `text` is
// its accessible name) on a fill, with a tooltip that also shows while it is disabled. A row's
// capsule is read out with its row (`accessibleName`); by default it reads its text.
Item {
    id: holder
    property string text
    property string accessibleName: text
    property string symbol
    property string help
    property color textColor: VeskTheme.textPrimary
    property color fill: "transparent"
    property color outline: "transparent"
    property bool bold: false
    property real maxWidth: 100000
    signal clicked()

    implicitWidth: Math.min(button.implicitWidth, maxWidth)
    implicitHeight: button.implicitHeight
    width: implicitWidth
    height: implicitHeight
    opacity: enabled ? 1 : 0.45

    VeskPressable {
        id: button
        anchors.fill: parent
        text: holder.text
        enabled: holder.enabled
        focusRadius: height / 2
        leftPadding: holder.symbol.length > 0 ? 0 : 12
        rightPadding: holder.symbol.length > 0 ? 0 : 12
        topPadding: holder.symbol.length > 0 ? 0 : 6
        bottomPadding: holder.symbol.length > 0 ? 0 : 6
        implicitWidth: holder.symbol.length > 0 ? 26 : label.implicitWidth + leftPadding + rightPadding
        implicitHeight: holder.symbol.length > 0 ? 26 : label.implicitHeight + topPadding + bottomPadding
        Accessible.name: holder.accessibleName
        Accessible.description: holder.help
        onClicked: holder.clicked()
        contentItem: Item {
            VeskText {
                id: label
                anchors.fill: parent
                visible: holder.symbol.length === 0
                text: holder.text
                font.pixelSize: 12
                font.weight: holder.bold ? Font.DemiBold : Font.Medium
                color: holder.textColor
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            SystemSymbol {
                anchors.centerIn: parent
                visible: holder.symbol.length > 0
                name: holder.symbol
                size: 11
                font.bold: true
                color: holder.textColor
            }
        }
        background: Rectangle {
            radius: height / 2
            color: holder.fill
            border.width: holder.outline.a > 0 ? 1 : 0
            border.color: holder.outline
        }
    }
    HoverHandler { id: hover }
    VeskToolTip {
        visible: hover.hovered && holder.help.length > 0
        text: holder.help
        delay: 500
    }
}
