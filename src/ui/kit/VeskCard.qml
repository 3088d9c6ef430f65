import QtQuick
import Vesk.Ui.Kit

// Container: its content inset by `padding` on a card-coloured rounded rectangle (radius 16) with
// a one-point separator border. The content is its one child, laid out at the card's inner width.
Item {
    id: card
    property real padding: 16
    default property alias content: holder.data
    // An extra outline over the card's own border (transparent: none), as cards that carry a
    // colour of their own draw it.
    property color outlineColor: "transparent"
    property real outlineWidth: 1
    property real outlineRadius: 16

    implicitWidth: (holder.children.length > 0 ? holder.children[0].implicitWidth : 0) + 2 * padding
    implicitHeight: (holder.children.length > 0 ? holder.children[0].implicitHeight : 0) + 2 * padding

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.separator
    }
    Rectangle {
        anchors.fill: parent
        radius: card.outlineRadius
        color: "transparent"
        border.width: card.outlineWidth
        border.color: card.outlineColor
        visible: card.outlineColor.a > 0
    }
    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: card.padding
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i)
                children[i].width = Qt.binding(function() { return holder.width })
        }
    }
}
