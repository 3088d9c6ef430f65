import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// One shortcut row of the popover: a symbol, the title (already in the running language) and a
// click action; reached with Tab and chosen with Return or Space like every Vesk button.
VeskPressable {
    id: row
    property string title
    property string symbol

    text: row.title
    leftPadding: 8
    rightPadding: 8
    topPadding: 5
    bottomPadding: 5
    background: Rectangle {
        radius: 8
        color: row.hovered ? VeskTheme.hoverBg : "transparent"
    }
    contentItem: RowLayout {
        SystemSymbol {
            Layout.preferredWidth: 16
            name: row.symbol
            color: VeskTheme.textSecondary
        }
        VeskText {
            text: row.title
            color: VeskTheme.textPrimary
            font.pixelSize: 13
        }
        Item { Layout.fillWidth: true }
    }
}
