import QtQuick
import Vesk.Ui.Kit

// A quiet secondary action: `text` as given (not looked up), caption size, medium weight, in the
// secondary text colour, without fill or outline.
VeskPressable {
    id: button
    leftPadding: 8
    rightPadding: 8
    topPadding: 6
    bottomPadding: 6

    contentItem: VeskText {
        text: button.text
        font.pixelSize: 11
        font.weight: Font.Medium
        color: VeskTheme.textSecondary
        verticalAlignment: Text.AlignVCenter
    }
}
