import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// One message. The user's sits at the right in a tinted bubble; a reply runs across the width beside
// its gutter (the avatar and a rail in the reply's status colour) under its header ("Vesk", the
// "Agent" tag or the receipt's badge, the time), with its stop badge, quoted snippet, receipt
// banner, text, files and the row of undo, quote and copy. The text is formatted (a reply) or plain
// (the user's), selectable and copyable as shown. A message that has just arrived fades in and
// rises; a new reply reveals its text in place, its actions hidden until it is whole.
//
// Every width here follows from the bubble's own width, never from what a layout measured of the
// text, so a text that wraps differently can never run over what follows it. The parts most
// messages lack (steps, badges, quote, banner, files, undo) are made only for those that have them:
// a scrolling view makes every bubble that comes into sight.
Item {
    id: bubble
    objectName: "messageBubble"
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
    readonly property bool revealing: message.revealing
    // The widths: the reply's column beside the 28-point gutter (4 after it, 6 apart), the user's
    // column with at least 100 points free on its left.
    readonly property real columnWidth: isUser ? Math.max(0, width - 106) : Math.max(0, width - 38)
    // The text's width follows the text view's own content (a formatted reply, or the user's words
    // and their measure), which changes all at once when the bubble shows another message: the
    // text is then laid out once, at its new width.
    readonly property bool showsReply: body.coordinator.rendersMarkdown
    readonly property real textWidth: showsReply
        ? Math.max(18, Math.min(747, width - 38 - (isReceipt ? 19 : 0)))
        : Math.max(18, Math.min(Math.ceil(body.coordinator.naturalWidth) + 2, 532, width - 106 - 28))
    // The pointer over the row, or over one of its actions, or a copy just made.
    property bool hovering: false
    readonly property bool turnHovered: hovering || quoteButton.hovered || copyButton.hovered || message.copied

    implicitHeight: steps.height + (steps.visible ? 6 : 0) + column.implicitHeight
    // A bubble the list reuses for another message drops what the reader did to the last one.
    readonly property string messageKey: message.messageId
    onMessageKeyChanged: {
        body.deselect()
        enter()
    }
    Component.onCompleted: enter()

    // The entrance of a message that has just arrived: it fades in, rises 7 points and grows from
    // 0.985, on a spring.
    property real entered: 1
    function enter() {
        if (!message.entering || VeskMotion.reduceMotion) {
            entrance.stop()
            entered = 1
            return
        }
        entered = 0
        entrance.start()
    }
    ChatSpring {
        id: entrance
        target: bubble
        property: "entered"
        to: 1
        response: 0.32
        dampingFraction: 0.84
    }

    component ActionChip: VeskPressable {
        id: chip
        property string symbol
        property string label
        property bool boldSymbol: false
        property real symbolSize: 10.5
        property color tint: chip.hovered ? VeskTheme.accent : bubble.turnHovered ? VeskTheme.textPrimary : VeskTheme.textSecondary
        property color fill: chip.hovered ? VeskTheme.withOpacity(VeskTheme.accent, 0.16)
                             : VeskTheme.withOpacity(VeskTheme.hoverBg, bubble.turnHovered ? 0.9 : 0.45)
        scale: 1.0
        leftPadding: 9
        rightPadding: 9
        topPadding: 4
        bottomPadding: 4
        text: L10n.string(label)
        contentItem: RowLayout {
            spacing: 4
            SystemSymbol { name: chip.symbol; size: chip.symbolSize; font.weight: chip.boldSymbol ? Font.Bold : Font.Medium; color: chip.tint }
            VeskText { text: L10n.string(chip.label); font.pixelSize: 11; font.weight: Font.Medium; color: chip.tint }
        }
        background: Rectangle { radius: height / 2; color: chip.fill }
    }

    Loader {
        id: steps
        active: !bubble.isUser && bubble.message.completedSteps.length > 0
        visible: active
        width: bubble.width
        height: active && item ? item.implicitHeight : 0
        sourceComponent: TurnActivityView {
            statusText: L10n.format("已整理 %lld 步", [bubble.message.completedSteps.length])
            steps: bubble.message.completedSteps
            expanded: bubble.message.completedExpanded
            completed: true
            failed: bubble.message.hasFailedStep
            onToggled: (expanded) => bubble.page.messages.setCompletedExpanded(bubble.message.messageId, expanded)
        }
    }

    Item {
        id: row
        y: steps.height + (steps.visible ? 6 : 0)
        width: bubble.width
        height: column.implicitHeight
        opacity: bubble.entered
        // Only while it enters: a bubble at rest carries no transform of its own, which scrolling
        // would otherwise have to apply to each of its items every frame.
        transform: bubble.entered < 1 ? [enterScale, enterRise] : []
        readonly property Scale enterScale: Scale {
            origin.x: bubble.isUser ? row.width : 0
            origin.y: row.height
            xScale: 0.985 + 0.015 * bubble.entered
            yScale: xScale
        }
        readonly property Translate enterRise: Translate { y: 7 * (1 - bubble.entered) }
        HoverHandler { onHoveredChanged: bubble.hovering = hovered }

        AgentGutterColumn {
            objectName: "gutter"
            visible: !bubble.isUser
            height: parent.height
            isStreaming: bubble.revealing
            kindColor: bubble.isReceipt ? bubble.receiptColor : "transparent"
        }

        ColumnLayout {
            id: column
            x: bubble.isUser ? bubble.width - width : 38
            width: bubble.isUser ? Math.min(bubble.columnWidth, implicitWidth) : bubble.columnWidth
            spacing: 4

            AgentTurnHeader {
                visible: !bubble.isUser
                Layout.fillWidth: true
                receiptKind: bubble.message.receiptKind
                receiptHeader: bubble.message.receiptHeader
                receiptAgent: bubble.message.receiptAgent
                kindColor: bubble.receiptColor
                timeText: bubble.message.timeText
            }
            Loader {
                active: !bubble.isUser && bubble.message.stopBadge !== ""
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
            Loader {
                active: bubble.message.quotedSnippet !== ""
                visible: active
                Layout.alignment: bubble.isUser ? Qt.AlignRight : Qt.AlignLeft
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
                            // At most 280 for the whole chip, and never wider than the column.
                            Layout.preferredWidth: Math.min(implicitWidth, Math.min(280, bubble.columnWidth) - 40)
                            text: bubble.message.quotedSnippet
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
                            elide: Text.ElideRight
                            font.pixelSize: bubble.message.receiptTitle !== "" ? 13 : 12
                            font.weight: Font.DemiBold
                            color: VeskTheme.textPrimary
                        }
                        Rectangle {
                            visible: bubble.message.receiptAgent !== ""
                            Layout.maximumWidth: 160
                            implicitWidth: agentPill.implicitWidth + 14
                            implicitHeight: agentPill.implicitHeight + 4
                            radius: height / 2
                            color: VeskTheme.withOpacity(bubble.receiptColor, 0.12)
                            VeskText { id: agentPill; anchors.centerIn: parent; width: Math.min(implicitWidth, parent.width - 14)
                                       text: bubble.message.receiptAgent; elide: Text.ElideRight
                                       font.pixelSize: 11; font.weight: Font.DemiBold; color: bubble.receiptColor }
                        }
                    }
                }
            }
            // The text in its container: the user's bubble, a receipt's card, or nothing.
            Item {
                objectName: bubble.isUser ? "userBubble" : "replyBody"
                // A message of only files shows its cards, not an empty bubble above them.
                visible: !bubble.isUser || bubble.message.fullText.length > 0
                Layout.alignment: bubble.isUser ? Qt.AlignRight : Qt.AlignLeft
                implicitWidth: bubble.textWidth + (bubble.isUser ? 28 : bubble.isReceipt ? 19 : 0)
                implicitHeight: body.implicitHeight + (bubble.isUser ? 20 : 8)
                // The user's bubble: its own fill, a 1-point outline from the accent to the
                // separator, a soft shadow under it; a receipt's card: a faint fill with the kind's
                // bar at its leading edge. Made only for the messages that have one.
                Loader {
                    anchors.fill: parent
                    active: !bubble.showsReply
                    sourceComponent: Item {
                        Rectangle {
                            y: 2
                            width: parent.width
                            height: parent.height
                            radius: 16
                            color: Qt.rgba(0, 0, 0, 0.06)
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 16
                            gradient: Gradient {
                                GradientStop { position: 0; color: VeskTheme.withOpacity(VeskTheme.accent, 0.32) }
                                GradientStop { position: 1; color: VeskTheme.separator }
                            }
                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: 1
                                radius: 15
                                color: VeskTheme.windowBg.hslLightness < 0.5 ? Qt.rgba(0.125, 0.133, 0.157, 1) : Qt.rgba(0.918, 0.898, 0.863, 1)
                            }
                        }
                    }
                }
                Loader {
                    anchors.fill: parent
                    active: bubble.showsReply && bubble.isReceipt
                    sourceComponent: Rectangle {
                        radius: 10
                        color: VeskTheme.withOpacity(VeskTheme.cardBg, 0.55)
                        Rectangle {
                            x: 0
                            y: 6
                            width: 2.5
                            height: parent.height - 12
                            radius: 1.5
                            color: VeskTheme.withOpacity(bubble.receiptColor, 0.75)
                        }
                    }
                }
                SelectableMessageText {
                    id: body
                    objectName: "messageText"
                    x: bubble.isUser ? 14 : bubble.isReceipt ? 11 : 0
                    y: bubble.isUser ? 10 : 4
                    width: bubble.textWidth
                    // Read from the message itself: both change together when the bubble is reused.
                    content: [bubble.message.fullText, !bubble.message.isUser]
                    revealedCount: bubble.message.revealedCount
                    onLinkClicked: (link) => bubble.page.openLink(link)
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
                // A positioner, not a layout, which keeps the cards it lost until its next pass (a
                // width change before that laid out the freed cards).
                sourceComponent: Column {
                    id: attachmentColumn
                    spacing: 6
                    Repeater {
                        model: bubble.message.attachments
                        AttachmentCard {
                            required property var modelData
                            x: bubble.isUser ? attachmentColumn.width - width : 0
                            attachment: modelData
                            shownFor: bubble.messageKey
                            maxWidth: Math.min(440, bubble.columnWidth)
                        }
                    }
                }
            }
            RowLayout {
                objectName: "actionRow"
                visible: !bubble.isUser
                Layout.fillWidth: true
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
                        Accessible.name: L10n.format("撤销这次操作：%@", [bubble.message.rowName])
                        VeskToolTip {
                            visible: !!parent && parent.hovered
                            text: L10n.string("把这次操作恢复到操作之前")
                        }
                        onClicked: bubble.page.undo(bubble.message.messageId)
                        contentItem: RowLayout {
                            spacing: 4
                            SystemSymbol { name: "arrow.uturn.backward"; size: 11; font.weight: Font.DemiBold; color: VeskTheme.accent }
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
                // Hidden and out of reach while the reply is still being revealed.
                RowLayout {
                    objectName: "turnActions"
                    spacing: 6
                    opacity: bubble.revealing ? 0 : bubble.turnHovered ? 1 : 0.85
                    enabled: !bubble.revealing
                    Behavior on opacity {
                        enabled: !VeskMotion.reduceMotion
                        NumberAnimation { duration: 150; easing.type: Easing.OutQuad }
                    }
                    ActionChip {
                        id: quoteButton
                        objectName: "quoteButton"
                        symbol: "quote.bubble"
                        label: "引用"
                        Accessible.name: L10n.format("引用这条回应：%@", [bubble.message.rowName])
                        VeskToolTip {
                            visible: !!parent && parent.hovered
                            text: L10n.string("引用这条回应")
                        }
                        onClicked: bubble.page.quote(bubble.message.messageId)
                    }
                    ActionChip {
                        id: copyButton
                        objectName: "copyButton"
                        readonly property bool copied: bubble.message.copied
                        symbol: copied ? "checkmark" : "doc.on.doc"
                        symbolSize: 10
                        boldSymbol: copied
                        label: copied ? "已复制" : "复制"
                        tint: copied ? VeskTheme.success : hovered ? VeskTheme.accent
                              : bubble.turnHovered ? VeskTheme.textPrimary : VeskTheme.textSecondary
                        fill: copied ? VeskTheme.withOpacity(VeskTheme.success, 0.16) : hovered ? VeskTheme.withOpacity(VeskTheme.accent, 0.16)
                              : VeskTheme.withOpacity(VeskTheme.hoverBg, bubble.turnHovered ? 0.9 : 0.45)
                        Accessible.name: L10n.format("复制回应全文：%@", [bubble.message.rowName])
                        VeskToolTip {
                            visible: !!parent && parent.hovered
                            text: L10n.string(!!parent && parent.copied ? "已复制" : "复制回应全文")
                        }
                        onClicked: bubble.page.copy(bubble.message.messageId)
                    }
                }
                Item { Layout.fillWidth: true }
            }
        }
    }
}
