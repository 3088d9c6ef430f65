import QtQuick
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// Send and stop in one round button: sends while there is something to send (also during a turn,
// which then queues it), offers stopping when there is nothing to send and a turn runs, and is
// disabled otherwise.
VeskPressable {
    id: button
    property bool hasText: false
    property bool busy: false
    readonly property bool stops: !hasText && busy
    signal send()
    signal stop()

    implicitWidth: 32
    implicitHeight: 32
    focusRadius: 16
    enabled: hasText || busy
    text: L10n.string(stops ? "停止" : "发送")
    onClicked: stops ? button.stop() : button.send()
    contentItem: SystemSymbol {
        name: button.stops ? "stop.fill" : "arrow.up"
        size: 13
        font.weight: Font.Bold
        color: button.enabled ? VeskTheme.onAccent : VeskTheme.textMuted
    }
    background: Rectangle {
        radius: width / 2
        color: button.enabled ? VeskTheme.accent : VeskTheme.hoverBg
    }
}
