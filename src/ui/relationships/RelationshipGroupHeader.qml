import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Relationships

// A column's header: the title (wrapping onto a second line where the column is narrow, as
// English titles are) with its count, and the subtitle on the line below. Clicking it folds the
// column (the memory's collapsed groups).
VeskPressable {
    id: header
    required property RelationshipMemoryModel memory
    property string title
    property string subtitle
    property string groupId
    property int count
    property string symbol
    readonly property bool collapsed: header.memory.collapsedGroups.indexOf(groupId) >= 0
    objectName: "groupHeader:" + groupId
    // Read out by its title, its subtitle as what it holds (not with the count between them).
    Accessible.name: header.title
    Accessible.description: header.subtitle
    // A fold: read out as expanded or collapsed with its title.
    accessibleExpandable: true
    accessibleExpanded: !header.collapsed
    Layout.fillWidth: true
    topPadding: 6
    bottomPadding: 6
    leftPadding: 4
    rightPadding: 4
    onClicked: header.memory.toggleGroup(header.groupId)
    contentItem: RowLayout {
        spacing: 8
        SystemSymbol {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 3
            Layout.preferredWidth: 12
            name: header.collapsed ? "chevron.right" : "chevron.down"
            size: 11
            font.weight: Font.DemiBold
            color: VeskTheme.textMuted
        }
        SystemSymbol {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            name: header.symbol
            size: 13
            font.weight: Font.DemiBold
            color: VeskTheme.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                VeskText {
                    objectName: "groupTitle:" + header.groupId
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: header.title
                    wrapMode: Text.Wrap
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: countLabel.implicitWidth + 14
                    implicitHeight: countLabel.implicitHeight + 4
                    radius: height / 2
                    color: VeskTheme.cardBg
                    VeskText {
                        id: countLabel
                        objectName: "groupCount:" + header.groupId
                        anchors.centerIn: parent
                        text: String(header.count)
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: VeskTheme.textSecondary
                    }
                }
                Item { Layout.fillWidth: true }
            }
            VeskText {
                objectName: "groupSubtitle:" + header.groupId
                Layout.fillWidth: true
                text: header.subtitle
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: VeskTheme.textMuted
            }
        }
    }
    background: Item {}
}
