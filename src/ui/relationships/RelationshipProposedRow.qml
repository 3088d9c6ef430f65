import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Relationships

// One proposed relation in the banner above the columns: the person, the project and the kind, the
// evidence, and "确认关系" and "拒绝" (under the relation where the row is narrow).
Rectangle {
    id: proposedRow
    required property var modelData
    required property RelationshipMemoryModel memory
    objectName: "proposed:" + modelData.id
    implicitHeight: proposedRowLayout.implicitHeight + 24
    radius: 8
    color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.65)
    // The buttons go under the relation where the row is narrow.
    GridLayout {
        id: proposedRowLayout
        x: 12
        y: 12
        width: parent.width - 24
        columns: width >= 360 ? 2 : 1
        columnSpacing: 12
        rowSpacing: 8
        ColumnLayout {
            id: proposedTexts
            Layout.fillWidth: true
            spacing: 3
            // The person, the project and the kind one after the other, each going under the one
            // before where there is no room beside it, wrapping only where it is wider than the
            // row. In a positioner, their widths bounded by this column's: a row layout here took
            // the heights its texts wrapped to while the row was still being given its width, and
            // kept them.
            Flow {
                Layout.fillWidth: true
                spacing: 6
                // The arrow and the kind stand level with the names' first line.
                FontMetrics { id: nameLine; font: proposedPerson.font }
                RelationshipFittedText {
                    id: proposedPerson
                    room: proposedTexts.width
                    text: proposedRow.modelData.personName
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                SystemSymbol {
                    height: nameLine.height
                    verticalAlignment: Text.AlignVCenter
                    name: "arrow.right"
                    size: 10
                    font.bold: true
                    color: VeskTheme.textMuted
                }
                RelationshipFittedText {
                    room: proposedTexts.width
                    text: proposedRow.modelData.projectName
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: VeskTheme.accent
                }
                RelationshipFittedText {
                    room: proposedTexts.width
                    height: Math.max(implicitHeight, nameLine.height)
                    verticalAlignment: Text.AlignVCenter
                    text: proposedRow.modelData.kindText
                    font.pixelSize: 13
                    color: VeskTheme.textSecondary
                }
            }
            VeskText {
                Layout.fillWidth: true
                visible: text.length > 0
                text: proposedRow.modelData.evidenceText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 12
                color: VeskTheme.textMuted
            }
        }
        Row {
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            spacing: 12
            // Named apart from the same relation's buttons on its person's card.
            RelationshipSmallButton {
                objectName: "proposedConfirm:" + proposedRow.modelData.id
                prominent: true
                text: L10n.string("确认关系")
                Accessible.name: L10n.format("确认关系：%@", [proposedRow.modelData.personName + " · " + proposedRow.modelData.projectName])
                onClicked: proposedRow.memory.confirmRelationship(proposedRow.modelData.id)
            }
            RelationshipSmallButton {
                objectName: "proposedReject:" + proposedRow.modelData.id
                text: L10n.string("拒绝")
                Accessible.name: L10n.format("拒绝：%@", [proposedRow.modelData.personName + " · " + proposedRow.modelData.projectName])
                onClicked: proposedRow.memory.rejectRelationship(proposedRow.modelData.id)
            }
        }
    }
}
