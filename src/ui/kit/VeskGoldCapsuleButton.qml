import QtQuick
import Vesk.Ui.Kit

// The filled call to action: `text` as given (not looked up), body size (caption when compact),
// semibold, on an accent gradient capsule with a soft glow below it that rises under the pointer.
VeskPressable {
    id: button
    property bool compact: false

    leftPadding: compact ? 14 : 18
    rightPadding: compact ? 14 : 18
    topPadding: compact ? 7 : 9
    bottomPadding: compact ? 7 : 9
    focusRadius: height / 2

    contentItem: VeskText {
        text: button.text
        font.pixelSize: button.compact ? 11 : 13
        font.weight: Font.DemiBold
        color: VeskTheme.onAccent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        // Held narrower than its text (a long name in a narrow card), the label ends in an
        // ellipsis instead of running past the capsule.
        elide: Text.ElideRight
    }
    background: Item {
        // The glow: a wider, translucent capsule three points lower (flat, no blur shader).
        Rectangle {
            x: -(button.hovered ? 6 : 4)
            y: 3 - (button.hovered ? 3 : 2)
            width: parent.width + 2 * (button.hovered ? 6 : 4)
            height: parent.height + 2 * (button.hovered ? 3 : 2)
            radius: height / 2
            color: VeskTheme.withOpacity(VeskTheme.accent, button.hovered ? 0.42 : 0.26)
            opacity: 0.5
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: VeskTheme.accent }
                GradientStop { position: 1; color: VeskTheme.accentHover }
            }
        }
    }
}
