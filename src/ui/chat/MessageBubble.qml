import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// One message: the user's at the right in a tinted bubble; a reply across the width with the
// avatar, its archived steps, the stop badge, the text (plain, selectable, revealed step by step
// when it has just arrived), its files and the row of undo, quote and copy. The parts most
// messages lack (steps, badges, quote, banner, files, undo) are made only for those that have them:
// a scrolling view makes every bubble that comes into sight.
Item {
    id: bubble
    required property var message
    required property ChatPageModel page
    readonly property bool isUser: message.isUser
    readonly property bool isReceipt: message.receiptKind !== ""
    readonly property color receiptColor: message.receiptKind === "completed" ? VeskTheme.success
                                          : message.receiptKind === "running" ? VeskTheme.accent
                                          : message.receiptKind === "staged" ? VeskTheme.analysis : VeskTheme.warning
    readonly property string receiptIcon: message.receiptKind === "completed" ? "checkmark.seal.fill"
                                          : message.receiptKind === "running" ? "rays"
                                          : message.receiptKind === "staged" ? "tray.and.arrow.down.fill" : "exclamationmark.triangle.fill"
    implicitHeight: column.implicitHeight
    // A bubble the list reuses for another message drops what the reader did to the last one.
    readonly property string messageKey: message.messageId
    onMessageKeyChanged: body.deselect()

    component Chip: VeskPressable {
        id: chip
        property string symbol
        property string label
        scale: 1.0
        leftPadding: 9
        rightPadding: 9
        topPadding: 4
        bottomPadding: 4
        text: L10n.string(label)
        contentItem: RowLayout {
            spacing: 4
            SystemSymbol { name: chip.symbol; size: 10.5; color: chip.hovered ? VeskTheme.accent : VeskTheme.textSecondary }
            VeskText { text: L10n.string(chip.label); font.pixelSize: 11; font.weight: Font.Medium; color: chip.hovered ? VeskTheme.accent : VeskTheme.textSecondary }
        }
        background: Rectangle {
            radius: height / 2
            color: chip.hovered ? VeskTheme.withOpacity(VeskTheme.accent, 0.16) : VeskTheme.withOpacity(VeskTheme.hoverBg, 0.45)
        }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 6

        Loader {
            active: !bubble.isUser && bubble.message.completedSteps.length > 0
            visible: active
            Layout.fillWidth: true
            sourceComponent: TurnActivityView {
                statusText: L10n.format("已整理 %lld 步", [bubble.message.completedSteps.length])
                steps: bubble.message.completedSteps
                expanded: bubble.message.completedExpanded
                completed: true
                failed: bubble.message.hasFailedStep
                onToggled: (expanded) => bubble.page.messages.setCompletedExpanded(bubble.message.messageId, expanded)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Item { visible: bubble.isUser; Layout.fillWidth: true; Layout.minimumWidth: 100 }
            AgentAvatar {
                visible: !bubble.isUser
                Layout.alignment: Qt.AlignTop
                size: 28
                thinking: bubble.message.revealing
            }
            ColumnLayout {
                Layout.fillWidth: !bubble.isUser
                Layout.maximumWidth: bubble.isUser ? 560 : 760
                spacing: 4

                RowLayout {
                    visible: !bubble.isUser
                    spacing: 6
                    VeskText { text: "Vesk"; font.pixelSize: 12; font.weight: Font.DemiBold; color: VeskTheme.textPrimary }
                    Loader {
                        active: bubble.message.stopBadge !== ""
                        visible: active
                        sourceComponent: RowLayout {
                            objectName: "stopBadge"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: L10n.format("本轮%@", [L10n.string(bubble.message.stopBadge)])
                            spacing: 4
                            readonly property color tint: bubble.message.stopKind === "budget" ? VeskTheme.warning
                                                         : bubble.message.stopKind === "error" ? VeskTheme.danger : VeskTheme.textSecondary
                            SystemSymbol {
                                name: bubble.message.stopKind === "cancelled" ? "stop.fill" : "exclamationmark.triangle.fill"
                                size: 10
                                font.weight: Font.DemiBold
                                color: parent.tint
                            }
                            VeskText { text: L10n.string(bubble.message.stopBadge); font.pixelSize: 11; font.weight: Font.Medium; color: parent.tint }
                        }
                    }
                }
                Loader {
                    active: bubble.message.quotedSnippet !== ""
                    visible: active
                    Layout.alignment: bubble.isUser ? Qt.AlignRight : Qt.AlignLeft
                    Layout.maximumWidth: 280
                    sourceComponent: VeskPressable {
                        id: quoteChip
                        objectName: "quotedSnippet"
                        property bool expanded: false
                        readonly property string shownFor: bubble.messageKey
                        onShownForChanged: expanded = false
                        scale: 1.0
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 4
                        bottomPadding: 4
                        text: L10n.string(expanded ? "收起被引用的原文" : "展开被引用的原文")
                        onClicked: expanded = !expanded
                        contentItem: RowLayout {
                            spacing: 4
                            SystemSymbol { Layout.alignment: Qt.AlignTop; name: "quote.opening"; size: 8; color: VeskTheme.textMuted }
                            VeskText {
                                id: snippet
                                Layout.fillWidth: true
                                Layout.maximumWidth: 240
                                text: bubble.message.quotedSnippet
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: VeskTheme.textMuted
                                wrapMode: quoteChip.expanded ? Text.Wrap : Text.NoWrap
                                elide: quoteChip.expanded ? Text.ElideNone : Text.ElideRight
                                maximumLineCount: quoteChip.expanded ? 1000 : 1
                            }
                            SystemSymbol {
                                Layout.alignment: Qt.AlignTop
                                name: "chevron.down"
                                size: 8
                                rotation: quoteChip.expanded ? 180 : 0
                                color: VeskTheme.textMuted
                            }
                        }
                        background: Rectangle { radius: 6; color: VeskTheme.hoverBg }
                    }
                }
                Loader {
                    active: bubble.isReceipt
                    visible: active
                    Layout.fillWidth: true
                    sourceComponent: Rectangle {
                        objectName: "receiptBanner"
                        implicitHeight: bannerRow.implicitHeight + 14
                        radius: 9
                        color: VeskTheme.withOpacity(bubble.receiptColor, 0.07)
                        border.color: VeskTheme.withOpacity(bubble.receiptColor, 0.22)
                        RowLayout {
                            id: bannerRow
                            anchors.fill: parent
                            anchors.leftMargin: 11
                            anchors.rightMargin: 11
                            spacing: 8
                            SystemSymbol { name: bubble.receiptIcon; size: 12; font.weight: Font.DemiBold; color: bubble.receiptColor }
                            VeskText {
                                Layout.fillWidth: true
                                text: bubble.message.receiptTitle !== "" ? bubble.message.receiptTitle : bubble.message.receiptHeader
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: VeskTheme.textPrimary
                            }
                            Rectangle {
                                visible: bubble.message.receiptAgent !== ""
                                implicitWidth: agentPill.implicitWidth + 14
                                implicitHeight: agentPill.implicitHeight + 4
                                radius: height / 2
                                color: VeskTheme.withOpacity(bubble.receiptColor, 0.12)
                                VeskText { id: agentPill; anchors.centerIn: parent; text: bubble.message.receiptAgent; textFormat: Text.PlainText
                                       font.pixelSize: 11; font.weight: Font.DemiBold; color: bubble.receiptColor }
                            }
                        }
                    }
                }
                Rectangle {
                    objectName: bubble.isUser ? "userBubble" : "replyBody"
                    // A message of only files shows its cards, not an empty bubble above them.
                    visible: !bubble.isUser || bubble.message.shownText.length > 0
                    Layout.alignment: bubble.isUser ? Qt.AlignRight : Qt.AlignLeft
                    Layout.fillWidth: !bubble.isUser
                    implicitWidth: bubble.isUser ? body.width + 28 : body.implicitWidth
                    implicitHeight: body.implicitHeight + (bubble.isUser ? 20 : 8)
                    radius: bubble.isUser ? 16 : 10
                    color: bubble.isUser ? VeskTheme.withOpacity(VeskTheme.accent, 0.14)
                           : bubble.isReceipt ? VeskTheme.withOpacity(VeskTheme.cardBg, 0.55) : "transparent"
                    Rectangle {
                        visible: bubble.isReceipt
                        x: 0
                        y: 6
                        width: 2.5
                        height: parent.height - 12
                        radius: 1.5
                        color: VeskTheme.withOpacity(bubble.receiptColor, 0.75)
                    }
                    TextEdit {
                        id: body
                        objectName: "messageText"
                        x: bubble.isUser ? 14 : bubble.isReceipt ? 11 : 0
                        y: bubble.isUser ? 10 : 4
                        // A user's bubble wraps within what the row leaves it (the spacer keeps 100 and
                        // the spacing 6), however narrow the column is.
                        width: bubble.isUser ? Math.max(40, Math.min(implicitWidth, 532, bubble.width - 106 - 28))
                                             : parent.width - (bubble.isReceipt ? 19 : 0)
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        text: bubble.message.shownText
                        font.pixelSize: 14
                        color: VeskTheme.textPrimary
                        selectionColor: VeskTheme.withOpacity(VeskTheme.accent, 0.35)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: bubble.message.fullText
                    }
                }
                Loader {
                    active: bubble.message.unsaved
                    visible: active
                    Layout.alignment: bubble.isUser ? Qt.AlignRight : Qt.AlignLeft
                    sourceComponent: RowLayout {
                        objectName: "unsavedMark"
                        spacing: 4
                        Accessible.role: Accessible.StaticText
                        Accessible.name: unsavedText.text
                        SystemSymbol { name: "exclamationmark.triangle.fill"; size: 10; color: VeskTheme.danger }
                        VeskText {
                            id: unsavedText
                            text: L10n.string("未保存：重启后这条消息会丢失")
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            color: VeskTheme.danger
                        }
                    }
                }
                Loader {
                    active: bubble.message.attachments.length > 0
                    visible: active
                    Layout.alignment: bubble.isUser ? Qt.AlignRight : Qt.AlignLeft
                    sourceComponent: ColumnLayout {
                        spacing: 4
                        Repeater {
                            model: bubble.message.attachments
                            Rectangle {
                                id: card
                                required property var modelData
                                property bool expanded: false
                                readonly property string shownFor: bubble.messageKey
                                onShownForChanged: expanded = false
                                objectName: "attachmentCard"
                                Layout.alignment: bubble.isUser ? Qt.AlignRight : Qt.AlignLeft
                                Layout.maximumWidth: 440
                                implicitWidth: Math.min(440, cardColumn.implicitWidth + 20)
                                implicitHeight: cardColumn.implicitHeight + 14
                                radius: 9
                                color: VeskTheme.hoverBg
                                ColumnLayout {
                                    id: cardColumn
                                    x: 10
                                    y: 7
                                    width: card.width - 20
                                    spacing: 4
                                    VeskPressable {
                                        objectName: "attachmentHeader"
                                        scale: 1.0
                                        padding: 0
                                        text: L10n.format(card.expanded ? "收起附件%@" : "展开附件%@", [card.modelData.fileName])
                                        onClicked: card.expanded = !card.expanded
                                        contentItem: RowLayout {
                                            spacing: 6
                                            Item {
                                                implicitWidth: 18
                                                implicitHeight: 18
                                                Image {
                                                    id: icon
                                                    anchors.fill: parent
                                                    visible: card.modelData.isImage && status === Image.Ready
                                                    source: card.modelData.imageSource
                                                    fillMode: Image.PreserveAspectCrop
                                                    asynchronous: true
                                                }
                                                SystemSymbol { anchors.centerIn: parent; visible: !icon.visible; name: "doc.text"; size: 10; color: VeskTheme.accent }
                                            }
                                            VeskText { text: card.modelData.fileName; textFormat: Text.PlainText; elide: Text.ElideMiddle
                                                       Layout.maximumWidth: 300; font.pixelSize: 11; font.weight: Font.Medium; color: VeskTheme.textPrimary }
                                            VeskText { text: card.modelData.size; font.pixelSize: 10; color: VeskTheme.textMuted }
                                            SystemSymbol { name: "chevron.down"; size: 8; rotation: card.expanded ? 180 : 0; color: VeskTheme.textMuted }
                                        }
                                        background: Item {}
                                    }
                                    Image {
                                        id: thumbnail
                                        visible: card.modelData.isImage && status === Image.Ready
                                        Layout.maximumWidth: card.expanded ? 420 : 160
                                        Layout.maximumHeight: card.expanded ? 320 : 120
                                        Layout.preferredWidth: Math.min(sourceSize.width, card.expanded ? 420 : 160)
                                        Layout.preferredHeight: Math.min(sourceSize.height, card.expanded ? 320 : 120)
                                        source: card.modelData.imageSource
                                        fillMode: Image.PreserveAspectFit
                                        asynchronous: true
                                        Accessible.role: Accessible.Graphic
                                        Accessible.name: L10n.format("图片附件%@", [card.modelData.fileName])
                                    }
                                    VeskText {
                                        objectName: "imageMissing"
                                        visible: card.modelData.isImage && (card.modelData.imageSource === "" || thumbnail.status === Image.Error)
                                        text: L10n.string("图片数据缺失，无法回看")
                                        font.pixelSize: 11
                                        color: VeskTheme.textMuted
                                    }
                                    VeskText {
                                        objectName: "attachmentPreview"
                                        visible: !card.modelData.isImage && text !== ""
                                        Layout.fillWidth: true
                                        Layout.maximumWidth: 420
                                        text: card.expanded ? card.modelData.expandedPreview : card.modelData.preview
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        maximumLineCount: card.expanded ? 40 : 3
                                        elide: Text.ElideRight
                                        font.pixelSize: 11
                                        color: VeskTheme.textSecondary
                                    }
                                }
                            }
                        }
                    }
                }
                RowLayout {
                    objectName: "actionRow"
                    visible: !bubble.isUser
                    spacing: 8
                    Loader {
                        active: bubble.message.undoKind === "undoable"
                        visible: active
                        sourceComponent: VeskPressable {
                            objectName: "undoButton"
                            scale: 1.0
                            leftPadding: 9
                            rightPadding: 9
                            topPadding: 3.5
                            bottomPadding: 3.5
                            text: bubble.message.undoCount < 2 ? L10n.string("撤销") : L10n.format("撤销这 %lld 项", [bubble.message.undoCount])
                            Accessible.name: L10n.string("撤销这次操作")
                            ToolTip.visible: hovered
                            ToolTip.text: L10n.string("把这次操作恢复到操作之前")
                            onClicked: bubble.page.undo(bubble.message.messageId)
                            contentItem: RowLayout {
                                spacing: 4
                                SystemSymbol { name: "arrow.uturn.backward"; size: 11; color: VeskTheme.accent }
                                VeskText { text: parent.parent.text; font.pixelSize: 11; font.weight: Font.DemiBold; color: VeskTheme.accent }
                            }
                            background: Rectangle {
                                radius: height / 2
                                color: VeskTheme.withOpacity(VeskTheme.accent, 0.12)
                                border.width: 0.8
                                border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.28)
                            }
                        }
                    }
                    Loader {
                        active: bubble.message.undoKind === "conflict" || bubble.message.undoKind === "undone"
                        visible: active
                        sourceComponent: Rectangle {
                            objectName: "undoState"
                            implicitWidth: undoStateRow.implicitWidth + 16
                            implicitHeight: undoStateRow.implicitHeight + 6
                            radius: height / 2
                            color: VeskTheme.hoverBg
                            Accessible.name: bubble.message.undoKind === "conflict"
                                             ? L10n.format("无法撤销：%@", [bubble.message.undoReason]) : L10n.string("已撤销")
                            HoverHandler { id: undoStateHover }
                            VeskToolTip {
                                visible: undoStateHover.hovered && bubble.message.undoKind === "conflict"
                                text: bubble.message.undoReason
                            }
                            RowLayout {
                                id: undoStateRow
                                anchors.centerIn: parent
                                spacing: 4
                                SystemSymbol {
                                    name: bubble.message.undoKind === "undone" ? "checkmark" : "arrow.uturn.backward"
                                    size: 11
                                    color: VeskTheme.textMuted
                                }
                                VeskText {
                                    text: L10n.string(bubble.message.undoKind === "undone" ? "已撤销" : "无法撤销")
                                    font.pixelSize: 11
                                    font.weight: Font.Medium
                                    color: VeskTheme.textMuted
                                }
                            }
                        }
                    }
                    RowLayout {
                        spacing: 6
                        opacity: bubble.message.revealing ? 0 : 1
                        enabled: !bubble.message.revealing
                        Chip {
                            objectName: "quoteButton"
                            symbol: "quote.bubble"
                            label: "引用"
                            Accessible.name: L10n.string("引用这条回应")
                            ToolTip.visible: hovered
                            ToolTip.text: L10n.string("引用这条回应")
                            onClicked: bubble.page.quote(bubble.message.messageId)
                        }
                        Chip {
                            objectName: "copyButton"
                            symbol: "doc.on.doc"
                            label: "复制"
                            Accessible.name: L10n.string("复制回应全文")
                            ToolTip.visible: hovered
                            ToolTip.text: L10n.string("复制回应全文")
                            onClicked: bubble.page.copy(bubble.message.messageId)
                        }
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }
    }
}
