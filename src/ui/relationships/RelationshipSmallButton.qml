import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Relationships

// The small button of the relationship page; `prominent` fills it with the accent.
VeskPressable {
    id: smallButton
    property bool prominent: false
    leftPadding: 10
    rightPadding: 10
    topPadding: 4
    bottomPadding: 4
    contentItem: VeskText {
        text: smallButton.text
        font.pixelSize: 12
        font.weight: Font.Medium
        color: smallButton.prominent ? VeskTheme.onAccent : VeskTheme.textPrimary
    }
    background: Rectangle {
        radius: 6
        color: smallButton.prominent ? VeskTheme.accent : VeskTheme.cardBg
        border.width: smallButton.prominent ? 0 : 1
        border.color: VeskTheme.separator
    }
}
