import QtQuick
import Vesk.Ui.Kit

// An outlined capsule: `text` as given (not looked up), callout size (caption when compact) at
// medium weight; the fill and the outline change at once under the pointer.
VeskPressable {
    id: button
    property bool compact: false

    leftPadding: compact ? 12 : 16
    rightPadding: compact ? 12 : 16
    topPadding: compact ? 6 : 8
    bottomPadding: compact ? 6 : 8
    focusRadius: height / 2

    contentItem: VeskText {
        text: button.text
        font.pixelSize: button.compact ? 11 : 13
        font.weight: Font.Medium
        color: VeskTheme.textPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        // Held narrower than its text (a long name in a narrow card), the label ends in an
        // ellipsis instead of running past the capsule.
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: height / 2
        color: button.hovered ? VeskTheme.hoverBg : VeskTheme.cardHoverBg
        border.width: 1
        border.color: button.hovered ? VeskTheme.withOpacity(VeskTheme.accent, 0.38) : VeskTheme.borderHover
    }
}
