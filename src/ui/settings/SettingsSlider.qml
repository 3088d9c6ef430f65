import QtQuick
import QtQuick.Templates as T
import Vesk.Ui.Kit

// The settings' slider: an accent-filled groove with a round knob; arrow keys step it.
T.Slider {
    id: control
    implicitWidth: 200
    implicitHeight: 22
    focusPolicy: Qt.StrongFocus

    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        width: control.availableWidth
        height: 4
        radius: 2
        color: VeskTheme.withOpacity(VeskTheme.textMuted, 0.3)
        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: VeskTheme.accent
        }
    }
    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        width: 18
        height: 18
        radius: 9
        color: "white"
        border.width: 1
        border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.6)
    }
    VeskFocusRing {
        target: control
        cornerRadius: 11
    }
}
