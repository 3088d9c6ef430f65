import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// A page entry of the sidebar: symbol, title and, from 1 up, a count; selected while its page is
// the router's.
VeskPressable {
    id: row
    property string symbol
    property string title
    property int badge: 0
    property bool selected: false

    Layout.fillWidth: true
    text: L10n.string(title)
    scale: 1.0
    leftPadding: 12
    rightPadding: 12
    topPadding: 9
    bottomPadding: 9
    Accessible.name: L10n.string(title)
    accessibleCheckable: true
    accessibleChecked: selected

    contentItem: RowLayout {
        spacing: 8
        SystemSymbol {
            Layout.preferredWidth: 24
            name: row.symbol
            size: 13
            font.weight: Font.Medium
            color: row.selected ? VeskTheme.accent : VeskTheme.textSecondary
        }
        VeskText {
            Layout.fillWidth: true
            text: L10n.string(row.title)
            font.pixelSize: 14
            font.weight: row.selected ? Font.DemiBold : Font.Normal
            color: row.selected ? VeskTheme.textPrimary : VeskTheme.textSecondary
            elide: Text.ElideRight
        }
        VeskText {
            objectName: "badge"
            visible: row.badge >= 1
            text: L10n.format("%lld", [row.badge])
            font.pixelSize: 10
            font.weight: Font.DemiBold
            color: VeskTheme.textSecondary
        }
    }
    background: Rectangle {
        radius: 8
        color: row.selected ? VeskTheme.withOpacity(VeskTheme.accent, 0.08) : "transparent"
        border.width: row.selected ? 1 : 0
        border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.15)
    }
}
