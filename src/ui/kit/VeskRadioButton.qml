import QtQuick
import QtQuick.Templates as T
import Vesk.Ui.Kit

// The kit's choice of one among several: a ring in the separator colour, filled with an accent dot
// while checked, and `text` (as given, not looked up) beside it in body text that wraps rather than
// running past its row. Reachable with Tab; Space checks it.
T.RadioButton {
    id: control
    hoverEnabled: true
    spacing: 8
    topPadding: 4
    bottomPadding: 4
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(implicitContentHeight, implicitIndicatorHeight) + topPadding + bottomPadding
    font.pixelSize: 13

    indicator: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 16
        implicitHeight: 16
        radius: 8
        color: VeskTheme.cardBg
        border.width: control.checked ? 1.5 : 1
        border.color: control.checked ? VeskTheme.accent : control.hovered ? VeskTheme.borderHover : VeskTheme.separator
        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            color: VeskTheme.accent
            visible: control.checked
        }
        VeskFocusRing { target: control.indicator; cornerRadius: 8; visible: control.visualFocus }
    }
    contentItem: VeskText {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        color: control.enabled ? VeskTheme.textPrimary : VeskTheme.textMuted
    }
}
