import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// One item of the task panel: its selection box, ordinal, title (editable on a draft), menu,
// status, detail, date and agent picker.
Rectangle {
    id: card
    required property var row
    required property ChatTaskPanelModel tasks
    implicitHeight: column.implicitHeight + 20
    radius: 8
    color: VeskTheme.cardBg

    ColumnLayout {
        id: column
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 5
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            VeskPressable {
                objectName: "select:" + card.row.key
                Layout.alignment: Qt.AlignTop
                focusRadius: 3
                accessibleRole: Accessible.CheckBox
                accessibleCheckable: true
                accessibleChecked: card.row.selected
                Accessible.name: L10n.format("选择任务：%@", [card.row.title])
                contentItem: SystemSymbol {
                    name: card.row.selected ? "checkmark.square.fill" : "square"
                    size: 13
                    color: card.row.selected ? VeskTheme.accent : VeskTheme.textMuted
                }
                background: Item {}
                onClicked: card.tasks.toggleSelection(card.row.key)
            }
            VeskText {
                visible: card.row.ordinal > 0
                Layout.alignment: Qt.AlignTop
                text: card.row.ordinal + "."
                font.pixelSize: 11
                color: VeskTheme.textMuted
            }
            TextField {
                visible: card.row.isDraft
                Layout.fillWidth: true
                text: card.row.title
                placeholderText: L10n.string("任务名")
                Accessible.name: placeholderText
                font.pixelSize: 13
                font.weight: Font.Medium
                background: Item {}
                padding: 0
                onTextEdited: card.tasks.setDraftTitle(card.row.draftID, text)
                // A long title shows from its beginning unless the user is editing it.
                onTextChanged: if (!activeFocus) cursorPosition = 0
                onActiveFocusChanged: if (!activeFocus) cursorPosition = 0
                Component.onCompleted: cursorPosition = 0
            }
            VeskText {
                visible: !card.row.isDraft
                Layout.fillWidth: true
                text: card.row.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                font.weight: Font.Medium
                color: VeskTheme.textPrimary
            }
            VeskPressable {
                objectName: "taskMenu"
                Layout.alignment: Qt.AlignTop
                opensMenu: true
                Accessible.name: L10n.format("任务操作：%@", [card.row.title])
                contentItem: SystemSymbol { name: "ellipsis"; size: 11; color: VeskTheme.textMuted }
                background: Item {}
                onClicked: menu.popup()
                VeskMenu {
                    id: menu
                    title: L10n.format("任务操作：%@", [card.row.title])
                    VeskMenu.Entry { visible: card.row.isDraft; height: visible ? implicitHeight : 0; text: L10n.string("明天 09:00"); onTriggered: card.tasks.setDraftTomorrow(card.row.draftID, 9) }
                    VeskMenu.Entry { visible: card.row.isDraft; height: visible ? implicitHeight : 0; text: L10n.string("明天 14:00"); onTriggered: card.tasks.setDraftTomorrow(card.row.draftID, 14) }
                    VeskMenu.Entry { visible: card.row.isDraft; height: visible ? implicitHeight : 0; text: L10n.string("清除草案时间"); onTriggered: card.tasks.setDraftTomorrow(card.row.draftID, -1) }
                    VeskMenu.Entry { text: L10n.string("移出本次清单"); onTriggered: card.tasks.removeFromPanel(card.row.key) }
                }
            }
        }
        VeskText { text: card.row.status; font.pixelSize: 10; color: VeskTheme.textMuted }
        VeskText {
            visible: card.row.detail !== ""
            Layout.fillWidth: true
            text: card.row.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 11
            color: VeskTheme.textSecondary
        }
        VeskText { visible: card.row.date !== ""; text: card.row.date; font.pixelSize: 10; color: VeskTheme.textMuted }
        VeskPressable {
            objectName: "agentMenu"
            visible: card.tasks.hasAgentTargets
            opensMenu: true
            text: card.row.agentName !== "" ? card.row.agentName : L10n.string("选择执行目标")
            contentItem: RowLayout {
                spacing: 4
                SystemSymbol { name: "person.2"; size: 10; color: VeskTheme.textSecondary }
                VeskText {
                    text: card.row.agentName !== "" ? card.row.agentName : L10n.string("选择执行目标")
                    font.pixelSize: 10
                    color: VeskTheme.textSecondary
                }
            }
            background: Item {}
            onClicked: agentMenu.popup()
            VeskMenu {
                id: agentMenu
                title: L10n.string("选择执行目标")
                Repeater {
                    model: card.tasks.agentNames
                    VeskMenu.Entry {
                        required property string modelData
                        text: modelData
                        onTriggered: card.tasks.setAgent(card.row.key, modelData)
                    }
                }
            }
        }
    }
}
