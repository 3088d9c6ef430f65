import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The chat without an active conversation: the assistant's hero with what it knows of today, the
// input card that starts a conversation, four prompt cards and the privacy note.
Flickable {
    id: empty
    required property ChatPageModel model
    function focusComposer() { startField.edit.forceActiveFocus(Qt.OtherFocusReason) }
    contentWidth: width
    contentHeight: column.implicitHeight + (short_ ? 32 : 60)
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }

    function colorOf(name) {
        return name === "analysis" ? VeskTheme.analysis : name === "warning" ? VeskTheme.warning
             : name === "highlight" ? VeskTheme.highlight : VeskTheme.accent
    }

    // Tighter where the window is short, so that at its default size the whole face, down to the
    // privacy line at its foot, shows without scrolling.
    readonly property bool short_: height < 660
    ColumnLayout {
        id: column
        x: 24
        y: empty.short_ ? 16 : 28
        width: empty.width - 48
        spacing: empty.short_ ? 16 : 26

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 14
            AgentAvatar { Layout.alignment: Qt.AlignHCenter; mode: "hero" }
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: badgeRow.implicitWidth + 20
                implicitHeight: badgeRow.implicitHeight + 8
                radius: height / 2
                color: VeskTheme.withOpacity(VeskTheme.cardBg, 0.85)
                border.color: VeskTheme.separator
                RowLayout {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle { implicitWidth: 6; implicitHeight: 6; radius: 3; color: VeskTheme.success }
                    VeskText {
                        text: L10n.string("VESK AGENT · 桌面上下文在线")
                        font.pixelSize: 11
                        font.family: "monospace"
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.8
                        color: VeskTheme.textSecondary
                    }
                }
            }
            VeskText {
                Layout.alignment: Qt.AlignHCenter
                text: L10n.string("开启一段新对话")
                font.pixelSize: 25
                font.bold: true
                font.family: "serif"
                color: VeskTheme.textPrimary
                Accessible.role: Accessible.Heading
            }
            VeskText {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 480
                Layout.preferredWidth: Math.min(480, column.width)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: L10n.string("向 Vesk 询问今日进度、理清紧急待办，或将思路直接拆解派发给执行 Agent")
                font.pixelSize: 13
                color: VeskTheme.textSecondary
            }
            ContextPill {
                objectName: "countsLine"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 2
                visible: empty.model.todayCount > 0 || empty.model.pendingCount > 0
                icon: "sparkles"
                text: L10n.format("已感知今日 %lld 项安排 · %lld 项待确认", [empty.model.todayCount, empty.model.pendingCount])
            }
        }

        ComposerSurface {
            objectName: "emptyStateCard"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(660, column.width)
            Layout.maximumWidth: 660
            focused: startField.edit.activeFocus
            flareTrigger: empty.model.composerFlareTrigger
            ColumnLayout {
                width: parent.width
                spacing: 0
                SlashSuggestionList {
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    Layout.topMargin: 10
                    suggestions: empty.model.emptyStateSuggestions
                    onPicked: (completion) => empty.model.pickSuggestion(completion, true)
                }
                ComposerField {
                    id: startField
                    objectName: "emptyStateField"
                    Layout.fillWidth: true
                    text: empty.model.emptyStatePrompt
                    placeholderText: L10n.string("说出你的目标，或问问今天有什么安排…")
                    onEdited: (text) => empty.model.emptyStatePrompt = text
                    onSubmitted: empty.model.startFromEmptyState()
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.topMargin: 4
                    Layout.bottomMargin: 11
                    spacing: 8
                    ReturnHint {}
                    Item { Layout.fillWidth: true }
                    SendButton {
                        objectName: "startButton"
                        hasText: empty.model.canStart
                        sendTip: "发送开启对话 (Return)"
                        onSend: empty.model.startFromEmptyState()
                    }
                }
            }
        }

        VeskTwoColumnGrid {
            id: promptGrid
            objectName: "promptCards"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(660, column.width)
            Layout.maximumWidth: 660
            Repeater {
                model: empty.model.promptCards
                PromptCard {
                    required property var modelData
                    required property int index
                    objectName: "promptCard:" + modelData.icon
                    width: promptGrid.cellWidth(index)
                    height: promptGrid.cellHeight(index)
                    symbol: modelData.icon
                    iconColor: empty.colorOf(modelData.color)
                    title: modelData.title
                    subtitle: modelData.subtitle
                    onClicked: empty.model.startFromPrompt(modelData.prompt)
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            Layout.maximumWidth: column.width
            spacing: 6
            SystemSymbol { name: "lock.shield"; size: 11; color: VeskTheme.textMuted }
            VeskText {
                Layout.maximumWidth: column.width - 20
                text: L10n.string(empty.model.privacyNote)
                font.pixelSize: 11
                color: VeskTheme.textMuted
                wrapMode: Text.Wrap
            }
        }
    }
}
