import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// The header of a task group in the pending list; a click anywhere on it folds or unfolds the
// group's members.
VeskPressable {
    id: header
    property string groupId
    property string title
    property string countText
    property bool collapsed
    signal toggled()

    objectName: "groupHeader:" + groupId
    text: title
    focusRadius: 12
    leftPadding: 14
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10
    Accessible.role: Accessible.Button
    Accessible.description: countText
    onClicked: header.toggled()

    contentItem: RowLayout {
        spacing: 8
        SystemSymbol {
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            name: header.collapsed ? "chevron.right" : "chevron.down"
            size: 11
            font.weight: Font.DemiBold
            color: VeskTheme.textSecondary
        }
        SystemSymbol {
            name: "square.stack.3d.up"
            size: 13
            color: VeskTheme.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            VeskText {
                Layout.fillWidth: true
                text: header.title
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
                elide: Text.ElideRight
            }
            VeskText {
                Layout.fillWidth: true
                text: header.countText
                font.pixelSize: 12
                color: VeskTheme.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }
    background: Rectangle {
        radius: 12
        color: VeskTheme.withOpacity(VeskTheme.accent, 0.08)
        border.width: 1
        border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.22)
    }
}
