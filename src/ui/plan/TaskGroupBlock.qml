import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// A task group on the day: its header (expand, "重命名", "解散") and, expanded, its members' rows.
Rectangle {
    id: block
    required property DayListModel list
    required property var group
    objectName: "group:" + group.id

    implicitHeight: column.implicitHeight
    radius: 8
    color: "transparent"
    border.width: 1
    border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.18)

    Column {
        id: column
        width: parent.width
        spacing: 8
        Rectangle {
            width: parent.width
            implicitHeight: header.implicitHeight + 14
            radius: 8
            color: VeskTheme.withOpacity(VeskTheme.accent, 0.06)
            RowLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 8
                VeskPressable {
                    id: expand
                    objectName: "groupExpand"
                    Layout.fillWidth: true
                    text: block.group.title
                    onClicked: block.list.toggleGroup(block.group.id)
                    contentItem: RowLayout {
                        spacing: 8
                        SystemSymbol {
                            Layout.preferredWidth: 16
                            name: block.group.expanded ? "chevron.down" : "chevron.right"
                            size: 10
                            color: VeskTheme.textMuted
                        }
                        SystemSymbol { name: "square.stack.3d.up"; size: 12; color: VeskTheme.accent }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            VeskText {
                                Layout.fillWidth: true
                                text: block.group.title
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                                color: VeskTheme.textPrimary
                                elide: Text.ElideRight
                            }
                            VeskText {
                                Layout.fillWidth: true
                                text: block.group.subtitle
                                font.pixelSize: 9
                                color: VeskTheme.textMuted
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
                VeskPressable {
                    id: rename
                    objectName: "groupRename"
                    text: L10n.string("重命名")
                    // Named with its group: each group on the day has one.
                    Accessible.name: L10n.format("重命名：%@", [block.group.title])
                    onClicked: block.list.startRename(block.group.id)
                    contentItem: VeskText { text: rename.text; font.pixelSize: 11; color: VeskTheme.accent }
                }
                VeskPressable {
                    id: dissolve
                    objectName: "groupDissolve"
                    text: L10n.string("解散")
                    Accessible.name: L10n.format("解散：%@", [block.group.title])
                    onClicked: block.list.dissolveGroup(block.group.id)
                    contentItem: VeskText { text: dissolve.text; font.pixelSize: 11; color: VeskTheme.textMuted }
                }
            }
        }
        TimelineList {
            visible: block.group.expanded
            width: parent.width - 16
            x: 8
            list: block.list
            rows: block.group.rows
        }
    }
}
