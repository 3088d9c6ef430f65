import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// One row of the account menu: symbol, looked-up title, an optional chevron; destructive rows in
// the danger colour.
VeskPressable {
    id: row
    property string title
    property string symbol
    property bool destructive: false
    property bool showsChevron: false

    Layout.fillWidth: true
    implicitHeight: 30
    leftPadding: 8
    rightPadding: 8
    focusRadius: 6
    scale: 1.0
    text: L10n.string(title)

    contentItem: RowLayout {
        spacing: 9
        SystemSymbol {
            Layout.preferredWidth: 16
            name: row.symbol
            size: 11.5
            color: row.destructive ? VeskTheme.danger : VeskTheme.textSecondary
        }
        VeskText {
            Layout.fillWidth: true
            text: L10n.string(row.title)
            font.pixelSize: 13
            color: row.destructive ? VeskTheme.danger : VeskTheme.textPrimary
        }
        SystemSymbol {
            visible: row.showsChevron
            name: "chevron.right"
            size: 8.5
            font.weight: Font.DemiBold
            color: VeskTheme.textMuted
        }
    }
    background: Rectangle {
        radius: 6
        color: row.hovered ? VeskTheme.withOpacity(VeskTheme.textMuted, 0.10) : "transparent"
    }
}
