import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// Send and stop in one round button: sends while there is something to send (also during a turn,
// which then queues it), offers stopping when there is nothing to send and a turn runs, and is
// disabled otherwise.
VeskPressable {
    id: button
    property bool hasText: false
    property bool busy: false
    // The hover text of the sending face; the stop face always says what it stops.
    property string sendTip: "送出 (Return)"
    readonly property bool stops: !hasText && busy
    signal send()
    signal stop()

    implicitWidth: 32
    implicitHeight: 32
    focusRadius: 16
    enabled: hasText || busy
    opacity: enabled ? 1 : 0.72
    text: L10n.string(stops ? "停止当前回应" : "送出")
    ToolTip.visible: hovered
    ToolTip.text: L10n.string(stops ? "停止当前回应" : sendTip)
    onClicked: stops ? button.stop() : button.send()
    contentItem: Item {
        SystemSymbol {
            anchors.centerIn: parent
            visible: !button.stops
            name: "arrow.up"
            size: 13
            font.weight: Font.Bold
            color: button.hasText ? VeskTheme.onAccent : VeskTheme.textMuted
        }
        Rectangle {
            anchors.centerIn: parent
            visible: button.stops
            width: 10
            height: 10
            radius: 3
            color: VeskTheme.accent
        }
    }
    background: Rectangle {
        radius: width / 2
        color: button.hasText ? VeskTheme.accent : button.stops ? VeskTheme.withOpacity(VeskTheme.accent, 0.16) : VeskTheme.hoverBg
    }
}
