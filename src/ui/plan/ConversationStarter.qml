import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The today page's way into the chat: the starter card (Return or its send button), four
// prompt cards and the privacy footnote; either starts a conversation and shows the chat page.
ColumnLayout {
    id: starter
    required property PlanHomeModel model
    spacing: 12

    function colorOf(name) {
        return name === "analysis" ? VeskTheme.analysis : name === "warning" ? VeskTheme.warning
             : name === "highlight" ? VeskTheme.highlight : VeskTheme.accent
    }

    Rectangle {
        objectName: "conversationStarter"
        Layout.fillWidth: true
        implicitHeight: starterColumn.implicitHeight
        radius: 16
        color: VeskTheme.cardBg
        border.width: 1
        border.color: field.activeFocus ? VeskTheme.withOpacity(VeskTheme.accent, 0.35) : VeskTheme.separator
        ColumnLayout {
            id: starterColumn
            width: parent.width
            spacing: 0
            VeskScrollView {
                id: fieldBox
                readonly property bool hinting: field.length === 0 && field.preeditText === ""
                Layout.fillWidth: true
                // Its height changes only outside the arrangement of the layouts that hold it, as
                // the kit's inline text area's does: at least as wide as the hint on one line, the
                // width a layout first lays it out at, taking the hint's height a turn of the event
                // loop after its lines change and then having the layouts around it measure their
                // rows afresh.
                implicitWidth: Math.max(field.implicitWidth, hinting ? Math.ceil(hint.implicitWidth) + field.leftPadding + field.rightPadding : 0)
                property real hintHeight: 0
                function takeHintHeight() {
                    if (hintHeight === hint.implicitHeight)
                        return
                    hintHeight = hint.implicitHeight
                    VeskLayouts.remeasure(fieldBox)
                }
                // A timer of the box's own, which goes with it: a call left queued outlived a box whose
                // row was removed, and failed on it.
                readonly property Timer hintTimer: Timer { interval: 0; onTriggered: fieldBox.takeHintHeight() }
                Component.onCompleted: hintTimer.restart()
                Layout.preferredHeight: Math.min(Math.max(field.contentHeight, 2 * metrics.height,
                                                          hinting ? hintHeight : 0), 5 * metrics.height)
                                        + field.topPadding + field.bottomPadding
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                FontMetrics { id: metrics; font: field.font }
                TextArea {
                    id: field
                    objectName: "conversationInput"
                    leftPadding: 18
                    rightPadding: 18
                    topPadding: 16
                    bottomPadding: 12
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font.pixelSize: 15
                    color: VeskTheme.textPrimary
                    placeholderText: L10n.string("说出你的目标，或一句刚做完的事…")
                    // The hint below shows it, wrapping: the control's own keeps to one line and
                    // cuts it short at a narrow window.
                    placeholderTextColor: "transparent"
                    background: Item {}
                    VeskText {
                        id: hint
                        x: field.leftPadding
                        y: field.topPadding
                        width: field.width - field.leftPadding - field.rightPadding
                        visible: fieldBox.hinting
                        text: field.placeholderText
                        // The field itself carries these words as its name: read once, not twice.
                        Accessible.ignored: true
                        font: field.font
                        color: VeskTheme.textMuted
                        wrapMode: Text.Wrap
                        onImplicitHeightChanged: fieldBox.hintTimer.restart()
                    }
                    text: starter.model.conversationInput
                    onTextChanged: starter.model.conversationInput = text
                    Accessible.name: placeholderText
                    Keys.onPressed: (event) => {
                        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !(event.modifiers & Qt.ShiftModifier)) {
                            event.accepted = true
                            starter.model.startConversation()
                        }
                    }
                    // Tab moves on to the send button and the prompt cards instead of typing a tab.
                    Keys.onTabPressed: (event) => { field.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
                    Keys.onBacktabPressed: (event) => { field.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
                    Connections {
                        target: starter.model
                        function onConversationStarted() { field.focus = false }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.bottomMargin: 12
                spacing: 10
                RowLayout {
                    spacing: 3
                    SystemSymbol { name: "return"; size: 9; color: VeskTheme.textMuted }
                    VeskText { text: L10n.string("Return 发送"); font.pixelSize: 11; color: VeskTheme.textMuted }
                }
                Item { Layout.fillWidth: true }
                VeskPressable {
                    objectName: "conversationSend"
                    implicitWidth: 32
                    implicitHeight: 32
                    focusRadius: 16
                    enabled: starter.model.canStartConversation
                    text: L10n.string("送出开启对话 (Return)")
                    VeskToolTip {
                        visible: !!parent && parent.hovered
                        text: L10n.string("送出开启对话 (Return)")
                    }
                    onClicked: starter.model.startConversation()
                    contentItem: SystemSymbol {
                        name: "arrow.up"
                        size: 13
                        font.weight: Font.Bold
                        color: parent.enabled ? "black" : VeskTheme.textMuted
                    }
                    background: Rectangle { radius: 16; color: parent.enabled ? VeskTheme.accent : VeskTheme.hoverBg }
                }
            }
        }
    }

    VeskTwoColumnGrid {
        id: promptGrid
        objectName: "todayPromptCards"
        Layout.fillWidth: true
        Repeater {
            model: starter.model.promptCards
            VeskPressable {
                id: card
                required property var modelData
                required property int index
                objectName: "todayPrompt:" + modelData.icon
                width: promptGrid.cellWidth(index)
                height: promptGrid.cellHeight(index)
                scale: 1.0
                padding: 12
                text: L10n.string(modelData.title)
                onClicked: starter.model.startConversation(modelData.prompt)
                readonly property color tint: starter.colorOf(modelData.color)
                contentItem: RowLayout {
                    spacing: 12
                    Rectangle {
                        Layout.alignment: Qt.AlignTop
                        implicitWidth: 32
                        implicitHeight: 32
                        radius: 8
                        color: VeskTheme.withOpacity(card.tint, 0.12)
                        SystemSymbol { anchors.centerIn: parent; name: card.modelData.icon; size: 14; font.weight: Font.DemiBold; color: card.tint }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 3
                        VeskText {
                            Layout.fillWidth: true
                            text: L10n.string(card.modelData.title)
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: card.hovered ? VeskTheme.accent : VeskTheme.textPrimary
                            wrapMode: Text.Wrap
                        }
                        VeskText {
                            Layout.fillWidth: true
                            text: L10n.string(card.modelData.subtitle)
                            font.pixelSize: 11
                            color: VeskTheme.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                    SystemSymbol {
                        Layout.alignment: Qt.AlignTop
                        name: "arrow.up.right"
                        size: 10
                        font.weight: Font.DemiBold
                        color: card.hovered ? VeskTheme.accent : VeskTheme.withOpacity(VeskTheme.textMuted, 0.4)
                    }
                }
                background: Rectangle {
                    radius: 12
                    color: card.hovered ? VeskTheme.cardHoverBg : VeskTheme.cardBg
                    border.width: 1
                    border.color: card.hovered ? VeskTheme.withOpacity(VeskTheme.accent, 0.3) : VeskTheme.separator
                }
            }
        }
    }
    RowLayout {
        objectName: "privacyFootnote"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: starter.width
        spacing: 6
        SystemSymbol { name: "lock.shield"; size: 11; color: VeskTheme.textMuted }
        VeskText {
            Layout.fillWidth: true
            text: starter.model.privacyFootnote
            font.pixelSize: 11
            color: VeskTheme.textMuted
            wrapMode: Text.Wrap
        }
    }
}
