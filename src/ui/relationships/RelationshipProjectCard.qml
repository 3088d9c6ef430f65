import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Relationships

// A project's card: its kind, owner and aliases, its information boundary (who its content may
// be mentioned to) with the button that changes it, and the people on it.
Rectangle {
    id: projectCard
    required property var modelData
    required property RelationshipMemoryModel memory
    // Asks for the page's one information boundary chooser, opened under `button`.
    signal visibilityRequested(Item button, string projectID, int current)
    function tint(name) { return VeskTheme[name] !== undefined ? VeskTheme[name] : VeskTheme.textSecondary }
    objectName: "project:" + modelData.id
    implicitHeight: projectColumn.implicitHeight + 32
    radius: 12
    color: VeskTheme.cardBg
    border.width: 1
    border.color: VeskTheme.separator
    ColumnLayout {
        id: projectColumn
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            VeskText {
                Layout.fillWidth: true
                text: projectCard.modelData.name
                wrapMode: Text.Wrap
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
            }
            RelationshipPill {
                text: projectCard.modelData.kindLabel
                tint: projectCard.tint(projectCard.modelData.kindTint)
            }
        }
        VeskText {
            visible: text.length > 0
            text: projectCard.modelData.ownerText
            font.pixelSize: 12
            color: VeskTheme.textMuted
        }
        RowLayout {
            visible: projectCard.modelData.aliases.length > 0
            spacing: 6
            VeskText { text: L10n.string("别名"); font.pixelSize: 12; color: VeskTheme.textMuted }
            Row {
                spacing: 6
                clip: true
                Layout.fillWidth: true
                Repeater {
                    model: projectCard.modelData.aliases
                    delegate: Rectangle {
                        required property string modelData
                        implicitWidth: chip.implicitWidth + 14
                        implicitHeight: chip.implicitHeight + 4
                        width: implicitWidth
                        height: implicitHeight
                        radius: 5
                        color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.65)
                        VeskText {
                            id: chip
                            anchors.centerIn: parent
                            text: parent.modelData
                            font.pixelSize: 12
                            color: VeskTheme.textSecondary
                        }
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: boundaryColumn.implicitHeight + 20
            radius: 8
            color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.6)
            ColumnLayout {
                id: boundaryColumn
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 8
                // Anchored rather than a row layout: a card made before its list had a width laid
                // the wrapped title out at its tall narrow height and the row kept the symbol and
                // the menu centred on that height, below the card.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: Math.max(visibilitySymbol.implicitHeight, visibilityTitle.implicitHeight,
                                             visibilityButton.implicitHeight)
                    SystemSymbol {
                        id: visibilitySymbol
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        name: projectCard.modelData.visibilitySymbol
                        size: 12
                        color: projectCard.tint(projectCard.modelData.visibilityTint)
                    }
                    VeskText {
                        id: visibilityTitle
                        anchors.left: visibilitySymbol.right
                        anchors.leftMargin: 8
                        anchors.right: visibilityButton.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.string("对外可见范围")
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: VeskTheme.textSecondary
                    }
                    // A plain button on each card; the one chooser of the page opens under it.
                    VeskPressable {
                        id: visibilityButton
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        objectName: "visibility:" + projectCard.modelData.id
                        opensMenu: true
                        text: projectCard.modelData.visibilityLabel
                        // Read with what it sets, for which project, and its choice: the five cards'
                        // "私有" read alike.
                        Accessible.name: L10n.format("%@的对外可见范围：%@", [projectCard.modelData.name, text])
                        accessibleRole: Accessible.ComboBox
                        leftPadding: 10
                        rightPadding: 8
                        topPadding: 4
                        bottomPadding: 4
                        onClicked: projectCard.visibilityRequested(visibilityButton, projectCard.modelData.id,
                                                          projectCard.modelData.visibilityIndex)
                        contentItem: Row {
                            spacing: 6
                            VeskText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: visibilityButton.text
                                font.pixelSize: 12
                                color: VeskTheme.textPrimary
                            }
                            SystemSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "chevron.down"
                                size: 9
                                color: VeskTheme.textMuted
                            }
                        }
                        background: Rectangle {
                            radius: 6
                            color: VeskTheme.cardBg
                            border.width: 1
                            border.color: VeskTheme.separator
                        }
                    }
                }
                VeskText {
                    Layout.fillWidth: true
                    text: projectCard.modelData.visibilityExplanation
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: VeskTheme.textMuted
                }
            }
        }
        // The people stay on one line, cut at its end when they do not fit.
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            SystemSymbol { name: "person.2"; size: 11; color: VeskTheme.textMuted }
            VeskText {
                objectName: "projectPeople"
                Layout.fillWidth: true
                text: projectCard.modelData.peopleText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: projectCard.modelData.hasPeople ? VeskTheme.textSecondary : VeskTheme.textMuted
            }
        }
    }
}
