import QtQuick
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The column at a reply's leading edge: the avatar with its status dot and, under it, a thin rail
// down the reply's whole height, both in the indicator colour: the accent while the reply is still
// revealed, else the receipt kind's colour, else success.
Item {
    id: gutter
    property bool isStreaming: false
    // The receipt kind's colour; transparent for a reply that is no receipt.
    property color kindColor: "transparent"
    readonly property color indicatorColor: isStreaming ? VeskTheme.accent
                                            : kindColor.a > 0 ? kindColor : VeskTheme.success
    implicitWidth: 28

    AgentAvatar {
        id: avatar
        anchors.horizontalCenter: parent.horizontalCenter
        mode: gutter.isStreaming ? "thinking" : "gutter"
        isThinking: gutter.isStreaming
        statusColor: gutter.indicatorColor
    }
    Rectangle {
        objectName: "gutterRail"
        anchors.horizontalCenter: parent.horizontalCenter
        y: avatar.height + 6 + 2
        width: 1.5
        height: Math.max(0, gutter.height - y - 2)
        radius: 1
        gradient: Gradient {
            GradientStop { position: 0; color: VeskTheme.withOpacity(gutter.indicatorColor, 0.28) }
            GradientStop { position: 0.5; color: VeskTheme.withOpacity(VeskTheme.separator, 0.35) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
}
