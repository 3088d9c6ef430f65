import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// The heading row of a section: its title and, when both a label and a handler are given, a
// link-style action at the trailing end. 8 points of space below.
Item {
    id: section
    property string title
    property string actionLabel
    // A function without arguments; with `actionLabel` it adds the link.
    property var action: null

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight + 8

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        VeskText {
            text: L10n.string(section.title)
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: VeskTheme.textPrimary
        }
        Item { Layout.fillWidth: true }
        VeskPressable {
            visible: section.actionLabel.length > 0 && section.action !== null
            text: L10n.string(section.actionLabel)
            onClicked: section.action()
            contentItem: Row {
                spacing: 2
                VeskText {
                    text: L10n.string(section.actionLabel)
                    font.pixelSize: 11
                    color: VeskTheme.accent
                }
                SystemSymbol {
                    name: "chevron.right"
                    size: 10
                    color: VeskTheme.accent
                }
            }
        }
    }
}
