import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// Send and stop in one round button: sends while there is something to send (also during a turn,
// which then queues it), becomes a stop button when there is nothing to send and a turn runs (with
// a stop action), and is disabled otherwise. Its faces change with a spring; a press shrinks it to
// 0.9; while the desktop has animations off the faces change at once and a press only dims it.
VeskPressable {
    id: button
    property bool hasText: false
    property bool busy: false
    // Whether a running turn can be stopped here (the empty state's card has nothing to stop).
    property bool canStop: true
    // The hover text of the sending face; the stop face always says what it stops.
    property string sendTip: "送出 (Return)"
    readonly property bool stops: !hasText && busy && canStop
    readonly property bool active: hasText || stops
    readonly property bool animates: !VeskMotion.reduceMotion
    signal send()
    signal stop()

    implicitWidth: 28
    implicitHeight: 28
    focusRadius: 14
    enabled: active
    // The label's own press feedback replaces the shared one.
    scale: 1.0
    opacity: 1.0
    text: L10n.string(stops ? "停止当前回应" : "送出")
    VeskToolTip {
        visible: !!parent && parent.hovered
        text: L10n.string(stops ? "停止当前回应" : sendTip)
    }
    onClicked: hasText ? button.send() : stops ? button.stop() : undefined

    contentItem: Item {
        scale: button.pressed && button.active && button.animates ? 0.9 : 1
        opacity: button.active ? 1 : 0.72
        Behavior on scale {
            enabled: button.animates
            NumberAnimation { duration: 100; easing.type: Easing.OutQuad }
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: button.hasText ? VeskTheme.accent : button.stops ? VeskTheme.withOpacity(VeskTheme.accent, 0.16) : VeskTheme.hoverBg
        }
        Rectangle {
            id: stopFace
            anchors.centerIn: parent
            width: 10
            height: 10
            radius: 3
            color: VeskTheme.accent
            opacity: button.stops ? 1 : 0
            scale: button.stops ? 1 : 0.75
            visible: opacity > 0
            Behavior on opacity { enabled: button.animates; ChatSpring { response: 0.26; dampingFraction: 0.68; epsilon: 0.005 } }
            Behavior on scale { enabled: button.animates; ChatSpring { response: 0.26; dampingFraction: 0.68 } }
        }
        SystemSymbol {
            id: arrow
            anchors.centerIn: parent
            anchors.verticalCenterOffset: (button.hasText ? 0 : 0.5) + rise
            property real rise: button.stops ? -4 : 0
            name: "arrow.up"
            size: 13
            font.weight: Font.Bold
            color: button.hasText ? "black" : VeskTheme.textMuted
            opacity: button.stops ? 0 : 1
            scale: button.stops ? 0.85 : 1
            visible: opacity > 0
            Behavior on opacity { enabled: button.animates; ChatSpring { response: 0.26; dampingFraction: 0.68; epsilon: 0.005 } }
            Behavior on scale { enabled: button.animates; ChatSpring { response: 0.26; dampingFraction: 0.68 } }
            Behavior on rise { enabled: button.animates; ChatSpring { response: 0.26; dampingFraction: 0.68; epsilon: 0.05 } }
        }
    }
    background: Item {}
}
