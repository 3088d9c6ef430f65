import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Relationships

// One relation on a person's card: the project, the kind of relation, its status and evidence,
// and the buttons its status offers.
Rectangle {
    id: relationItem
    property var relation
    required property RelationshipMemoryModel memory
    function tint(name) { return VeskTheme[name] !== undefined ? VeskTheme[name] : VeskTheme.textSecondary }
    Layout.fillWidth: true
    implicitHeight: relationColumn.implicitHeight + 24
    radius: 8
    color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.6)
    border.width: 1
    border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.7)
    ColumnLayout {
        id: relationColumn
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8
        // Bound to the card: a long project name wraps, and the kind and the status follow it
        // on the next line where the line has no room for them.
        Flow {
            id: headFlow
            Layout.fillWidth: true
            spacing: 8
            Row {
                spacing: 8
                SystemSymbol { y: 3; name: "folder.fill"; size: 12; color: VeskTheme.accent }
                RelationshipFittedText {
                    room: headFlow.width - 20
                    text: relationItem.relation.projectName
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
            }
            RelationshipFittedText {
                room: headFlow.width
                text: "· " + relationItem.relation.kindLabel
                font.pixelSize: 13
                font.weight: Font.Medium
                color: VeskTheme.textSecondary
            }
            RelationshipPill { text: relationItem.relation.statusText; tint: relationItem.tint(relationItem.relation.statusTint) }
        }
        VeskText {
            Layout.fillWidth: true
            visible: relationItem.relation.evidence.length > 0
            text: relationItem.relation.evidence
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: VeskTheme.textSecondary
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            VeskText {
                Layout.fillWidth: true
                text: relationItem.relation.detailLine
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: VeskTheme.textMuted
            }
            // Only the buttons the relation's status offers are made.
            Loader {
                sourceComponent: relationItem.relation.status === "proposed" ? proposedActions
                               : relationItem.relation.status === "active" ? activeActions : null
            }
            Component {
                id: proposedActions
                Row {
                    spacing: 10
                    RelationshipSmallButton {
                        objectName: "confirm:" + relationItem.relation.id
                        prominent: true
                        text: L10n.string("确认关系")
                        Accessible.name: L10n.format("确认关系：%@", [relationItem.relation.projectName])
                        onClicked: relationItem.memory.confirmRelationship(relationItem.relation.id)
                    }
                    RelationshipSmallButton {
                        objectName: "reject:" + relationItem.relation.id
                        text: L10n.string("拒绝")
                        Accessible.name: L10n.format("拒绝：%@", [relationItem.relation.projectName])
                        onClicked: relationItem.memory.rejectRelationship(relationItem.relation.id)
                    }
                }
            }
            Component {
                id: activeActions
                RelationshipSmallButton {
                    objectName: "invalidate:" + relationItem.relation.id
                    text: L10n.string("设为失效")
                    Accessible.name: L10n.format("设为失效：%@", [relationItem.relation.projectName])
                    onClicked: relationItem.memory.invalidateRelationship(relationItem.relation.id)
                }
            }
        }
    }
}
