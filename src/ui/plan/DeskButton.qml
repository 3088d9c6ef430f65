import QtQuick
import Vesk.Ui.Kit

// A text button of the task desk: caption size, in the accent colour, dimmed while disabled.
VeskPressable {
    id: button
    leftPadding: 2
    rightPadding: 2
    topPadding: 3
    bottomPadding: 3
    opacity: enabled ? 1 : 0.45
    contentItem: VeskText {
        text: button.text
        font.pixelSize: 11
        font.weight: Font.Medium
        color: VeskTheme.accent
    }
}
