import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Relationships

// A person's card: the initial, name, role and aliases, "忘记这条", and the person's relations,
// or the hint that only the name is known.
Rectangle {
    id: personCard
    required property var modelData
    required property RelationshipMemoryModel memory
    readonly property Item forgetButton: forgetButton
    objectName: "person:" + modelData.id
    implicitHeight: personColumn.implicitHeight + 32
    radius: 12
    color: VeskTheme.cardBg
    border.width: 1
    border.color: VeskTheme.separator
    ColumnLayout {
        id: personColumn
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                implicitWidth: 36
                implicitHeight: 36
                radius: 18
                color: VeskTheme.withOpacity(VeskTheme.accent, 0.14)
                VeskText {
                    anchors.centerIn: parent
                    text: personCard.modelData.initial
                    font.pixelSize: 15
                    font.bold: true
                    color: VeskTheme.accent
                }
            }
            ColumnLayout {
                id: identity
                Layout.fillWidth: true
                spacing: 3
                // The name and the role wrap inside the card, so "忘记这条" beside them stays
                // whole however long they are; the role follows the name where there is room.
                // Their widths are bounded by this column's, not the flow's: the flow gets its width
                // from the column only once it has a size of its own, and it leaves out children of
                // no width, so bounded by the flow's width they would all stay at nothing (drawn
                // over each other) on a card with no alias line to size the column first.
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    RelationshipFittedText {
                        objectName: "personName:" + personCard.modelData.id
                        room: identity.width
                        text: personCard.modelData.name
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: VeskTheme.textPrimary
                    }
                    Rectangle {
                        objectName: "personRole:" + personCard.modelData.id
                        visible: personCard.modelData.hasRole
                        width: Math.min(roleText.naturalWidth + 16, identity.width)
                        height: roleText.height + 5
                        radius: Math.min(height / 2, 10)
                        color: VeskTheme.pillSubtleFill
                        RelationshipFittedText {
                            id: roleText
                            anchors.centerIn: parent
                            room: parent.width - 16
                            horizontalAlignment: Text.AlignHCenter
                            text: personCard.modelData.role
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: VeskTheme.textSecondary
                        }
                    }
                    RelationshipFittedText {
                        objectName: "personRole:" + personCard.modelData.id
                        visible: !personCard.modelData.hasRole
                        room: identity.width
                        text: personCard.modelData.role
                        font.pixelSize: 12
                        color: VeskTheme.textMuted
                    }
                }
                VeskText {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: personCard.modelData.aliasesText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: VeskTheme.textMuted
                }
            }
            VeskPressable {
                id: forgetButton
                Layout.alignment: Qt.AlignTop
                objectName: "forget:" + personCard.modelData.id
                text: L10n.string("忘记这条")
                Accessible.name: L10n.format("忘记这条：%@", [personCard.modelData.name])
                leftPadding: 9
                rightPadding: 9
                topPadding: 5
                bottomPadding: 5
                // The window's one tooltip, not one made for every card.
                VeskToolTip {
                    visible: forgetButton.hovered
                    delay: 600
                    text: L10n.string("从关系库移除该人物及其项目绑定（离开本页前都可撤销）")
                }
                onClicked: personCard.memory.forget(personCard.modelData.id)
                contentItem: Row {
                    spacing: 4
                    SystemSymbol { name: "trash"; size: 11; color: VeskTheme.textMuted }
                    VeskText {
                        text: forgetButton.text
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: VeskTheme.textMuted
                    }
                }
                background: Rectangle {
                    radius: 8
                    color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.6)
                }
            }
        }
        // The relations are made again when one of them changes (confirmed, rejected): in a
        // positioner, not right in this layout, which keeps the rows it lost until its next pass (a
        // width change before that laid out the freed rows).
        Column {
            id: relationColumn
            visible: relationRows.count > 0
            Layout.fillWidth: true
            spacing: 12
            Repeater {
                id: relationRows
                model: personCard.modelData.relations
                delegate: RelationshipRelationItem {
                    required property var modelData
                    width: relationColumn.width
                    memory: personCard.memory
                    relation: modelData
                }
            }
        }
        // The name-only hint, made only for a person without relations.
        Loader {
            active: personCard.modelData.relations.length === 0
            visible: active
            Layout.fillWidth: true
            sourceComponent: Rectangle {
                implicitHeight: hintRow.implicitHeight + 24
                radius: 8
                color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.55)
                RowLayout {
                    id: hintRow
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 10
                    SystemSymbol {
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 1
                        name: "info.circle"
                        size: 13
                        color: VeskTheme.textMuted
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        VeskText {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: L10n.string("仅识别到姓名，暂未绑定具体项目关系")
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: VeskTheme.textSecondary
                        }
                        VeskText {
                            Layout.fillWidth: true
                            text: personCard.modelData.nameOnlyDetail
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: VeskTheme.textMuted
                        }
                    }
                }
            }
        }
    }
}
