import QtQuick
import QtQuick.Templates as T
import Vesk.Ui.Kit

// The settings' on/off switch: an accent track with a white knob; reachable with Tab, Space flips.
T.Switch {
    id: control
    implicitWidth: 38
    implicitHeight: 22
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.45

    indicator: Rectangle {
        width: control.width
        height: control.height
        radius: height / 2
        color: control.checked ? VeskTheme.accent : VeskTheme.withOpacity(VeskTheme.textMuted, 0.35)
        Behavior on color { ColorAnimation { duration: 120 } }
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: parent.height - 4
            height: parent.height - 4
            radius: height / 2
            color: "white"
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        }
    }
    VeskFocusRing {
        target: control
        cornerRadius: control.height / 2
    }
}
