import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// One pending suggestion: what and why, what it should produce, what the user must confirm, the
// same-work and suspected-duplicate warnings, and the decisions "加入日历", "确认执行" (disabled
// while a dispatch is being prepared) and ignore.
Rectangle {
    id: cardView
    required property var card
    required property PlanHomeModel model

    objectName: "card:" + (card ? card.id : "")
    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: VeskTheme.cardBg
    border.width: 1
    border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.65)

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 12

        // Header: priority badge, title and reason.
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Rectangle {
                Layout.alignment: Qt.AlignTop
                implicitWidth: priorityText.implicitWidth + 14
                implicitHeight: priorityText.implicitHeight + 6
                radius: 5
                color: VeskTheme.withOpacity(VeskTheme.accent, 0.14)
                VeskText {
                    id: priorityText
                    anchors.centerIn: parent
                    text: cardView.card.priority
                    font.pixelSize: 12
                    font.bold: true
                    color: VeskTheme.accent
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 7
                VeskText {
                    Layout.fillWidth: true
                    text: cardView.card.title
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                RowLayout {
                    visible: cardView.card.detail.length > 0
                    Layout.fillWidth: true
                    spacing: 6
                    SystemSymbol {
                        Layout.alignment: Qt.AlignTop
                        name: "eye"
                        size: 12
                        color: VeskTheme.textSecondary
                    }
                    VeskText {
                        Layout.fillWidth: true
                        text: cardView.card.detailLine
                        font.pixelSize: 14
                        color: VeskTheme.textSecondary
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                    }
                }
            }
        }

        // Expected output.
        Rectangle {
            visible: cardView.card.deliverable.length > 0 || cardView.card.criteria.length > 0
            Layout.fillWidth: true
            implicitHeight: output.implicitHeight + 24
            radius: 8
            color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.65)
            border.width: 1
            border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.5)
            ColumnLayout {
                id: output
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 12
                spacing: 8
                RowLayout {
                    visible: cardView.card.deliverable.length > 0
                    Layout.fillWidth: true
                    spacing: 6
                    SystemSymbol {
                        Layout.alignment: Qt.AlignTop
                        name: "checkmark.seal"
                        size: 12
                        color: VeskTheme.textSecondary
                    }
                    VeskText {
                        Layout.fillWidth: true
                        text: cardView.card.deliverableLine
                        font.pixelSize: 13
                        color: VeskTheme.textPrimary
                        wrapMode: Text.Wrap
                    }
                }
                VeskText {
                    visible: cardView.card.criteria.length > 0
                    text: L10n.string("完成标准")
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: VeskTheme.textSecondary
                }
                // The criteria and the notes are made again with each new card: in positioners,
                // not right in these layouts, which keep the rows they lost until their next pass
                // (a width change before that laid out the freed rows).
                Column {
                    id: criteriaColumn
                    visible: cardView.card.criteria.length > 0
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: cardView.card.criteria
                        delegate: VeskText {
                            required property string modelData
                            width: output.width
                            text: "· " + modelData
                            font.pixelSize: 13
                            color: VeskTheme.textPrimary
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }

        // What the user must confirm.
        Rectangle {
            visible: cardView.card.notes.length > 0
            Layout.fillWidth: true
            implicitHeight: notes.implicitHeight + 20
            radius: 8
            color: VeskTheme.withOpacity(VeskTheme.warning, 0.08)
            ColumnLayout {
                id: notes
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 10
                spacing: 4
                VeskText {
                    text: L10n.string("需要你确认")
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                Column {
                    id: noteColumn
                    Layout.fillWidth: true
                    spacing: 4
                    Repeater {
                        model: cardView.card.notes
                        delegate: VeskText {
                            required property string modelData
                            width: noteColumn.width
                            text: "· " + modelData
                            font.pixelSize: 13
                            color: VeskTheme.textPrimary
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }

        // Same work on the selected day.
        RowLayout {
            visible: cardView.card.sameWork.length > 0
            Layout.fillWidth: true
            spacing: 6
            SystemSymbol {
                Layout.alignment: Qt.AlignTop
                name: "square.on.square"
                size: 12
                color: VeskTheme.textSecondary
            }
            VeskText {
                objectName: "sameWork"
                Layout.fillWidth: true
                text: cardView.card.sameWork
                font.pixelSize: 12
                color: VeskTheme.textSecondary
                wrapMode: Text.Wrap
            }
        }

        // Suspected duplicate.
        Rectangle {
            visible: cardView.card.relationId.length > 0
            Layout.fillWidth: true
            implicitHeight: relation.implicitHeight + 20
            radius: 8
            color: VeskTheme.withOpacity(VeskTheme.warning, 0.08)
            ColumnLayout {
                id: relation
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 10
                spacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    SystemSymbol {
                        Layout.alignment: Qt.AlignTop
                        name: "questionmark.circle"
                        size: 12
                        color: VeskTheme.textSecondary
                    }
                    VeskText {
                        objectName: "relationText"
                        Layout.fillWidth: true
                        text: cardView.card.relationText
                        font.pixelSize: 12
                        color: VeskTheme.textSecondary
                        wrapMode: Text.Wrap
                    }
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    VeskGoldCapsuleButton {
                        id: mergeButton
                        objectName: "mergeRelation"
                        compact: true
                        width: Math.min(implicitWidth, relation.width)
                        text: cardView.card.mergeTitle
                        Accessible.description: L10n.string("把这条归到已有任务；不改写它的正文，也不改状态和日程")
                        onClicked: cardView.model.mergeRelation(cardView.card.id)
                        VeskToolTip { visible: mergeButton.hovered; delay: 500; text: mergeButton.Accessible.description }
                    }
                    VeskOutlineCapsuleButton {
                        id: keepButton
                        objectName: "keepRelation"
                        compact: true
                        width: Math.min(implicitWidth, relation.width)
                        text: L10n.string("保持独立")
                        Accessible.name: L10n.format("保持独立：%@", [cardView.card.title])
                        Accessible.description: L10n.string("保留这条独立建议，不再就同一对提示")
                        onClicked: cardView.model.keepRelation(cardView.card.id)
                        VeskToolTip { visible: keepButton.hovered; delay: 500; text: keepButton.Accessible.description }
                    }
                }
            }
        }

        // Meta line and decisions; the buttons move below the meta line when the card is narrow.
        GridLayout {
            id: actions
            readonly property bool narrow: column.width < meta.implicitWidth + buttons.implicitWidth + 24
            Layout.fillWidth: true
            columns: narrow ? 1 : 2
            rowSpacing: 10
            columnSpacing: 12
            VeskText {
                id: meta
                Layout.fillWidth: true
                text: [cardView.card.confidenceText, cardView.card.durationText, cardView.card.sourceText]
                      .filter(function(part) { return part.length > 0 }).join(" · ")
                font.pixelSize: 12
                font.weight: Font.Medium
                color: VeskTheme.textSecondary
                elide: Text.ElideRight
            }
            Row {
                id: buttons
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                spacing: 8
                CapsuleButton {
                    objectName: "accept"
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.string("加入日历")
                    accessibleName: L10n.format("加入日历：%@", [cardView.card.title])
                    textColor: VeskTheme.textPrimary
                    fill: "transparent"
                    outline: VeskTheme.withOpacity(VeskTheme.separator, 0.6)
                    help: L10n.string("加入当前选中的那一天，不派发 Agent")
                    onClicked: cardView.model.acceptCandidate(cardView.card.id)
                }
                CapsuleButton {
                    objectName: "confirm"
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.string("确认执行")
                    accessibleName: L10n.format("确认执行：%@", [cardView.card.title])
                    textColor: "white"
                    bold: true
                    fill: VeskTheme.accent
                    enabled: cardView.model.canConfirmAndExecute
                    help: L10n.string("加入今天并交给 Agent；发送前还要再确认一次")
                    onClicked: cardView.model.confirmAndExecute(cardView.card.id)
                }
                CapsuleButton {
                    objectName: "reject"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "xmark"
                    text: L10n.string("忽略")
                    accessibleName: L10n.format("忽略：%@", [cardView.card.title])
                    textColor: VeskTheme.textSecondary
                    fill: VeskTheme.hoverBg
                    help: L10n.string("忽略（会作为负样本改善下次建议）")
                    onClicked: cardView.model.ignoreCandidate(cardView.card.id)
                }
            }
        }
    }
}
