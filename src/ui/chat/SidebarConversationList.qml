import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The conversations in the sidebar: the new-conversation row, the pinned and recent sections
// (folds kept across launches), "还没有对话" without any, the archived entry, and the rename sheet,
// the archived sheet and the two confirmations they open.
ColumnLayout {
    id: sidebar
    required property ConversationListModel model
    spacing: 2

    // The new-conversation row.
    VeskPressable {
        objectName: "newConversation"
        Layout.fillWidth: true
        implicitHeight: 28
        leftPadding: 8
        rightPadding: 8
        scale: 1.0
        text: L10n.string("新对话")
        readonly property bool active: sidebar.model.newConversationActive
        onClicked: sidebar.model.newConversation()
        contentItem: RowLayout {
            spacing: 8
            SystemSymbol {
                Layout.preferredWidth: 20
                name: "square.and.pencil"
                size: 12
                font.weight: Font.Medium
                color: parent.parent.active ? VeskTheme.accent : VeskTheme.textSecondary
            }
            VeskText {
                Layout.fillWidth: true
                text: L10n.string("新对话")
                font.pixelSize: 13
                font.weight: parent.parent.active ? Font.DemiBold : Font.Normal
                color: parent.parent.active ? VeskTheme.textPrimary : VeskTheme.textSecondary
            }
        }
        background: Rectangle {
            radius: 8
            color: parent.active ? VeskTheme.withOpacity(VeskTheme.accent, 0.08) : "transparent"
        }
    }

    VeskText {
        objectName: "noConversations"
        visible: !sidebar.model.hasConversations
        Layout.leftMargin: 12
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        text: L10n.string("还没有对话")
        font.pixelSize: 11
        color: VeskTheme.textMuted
    }

    component SectionHeader: VeskPressable {
        id: header
        property string title
        // What the header reads: "置顶" is the menu's "Pin" in English, so the header says "Pinned".
        readonly property string shownTitle: title === "置顶" && L10n.string(title) !== title ? L10n.string("已置顶") : L10n.string(title)
        property bool expanded
        Layout.fillWidth: true
        leftPadding: 10
        rightPadding: 10
        topPadding: 8
        bottomPadding: 4
        scale: 1.0
        text: shownTitle
        Accessible.name: L10n.format("%@分组", [shownTitle])
        Accessible.description: L10n.string(expanded ? "已展开" : "已收起")
        contentItem: RowLayout {
            spacing: 5
            SystemSymbol {
                name: "chevron.right"
                size: 10
                font.weight: Font.DemiBold
                color: VeskTheme.textSecondary
                rotation: header.expanded ? 90 : 0
                Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
            }
            VeskText {
                Layout.fillWidth: true
                text: header.shownTitle
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: VeskTheme.textSecondary
            }
        }
        background: Item {}
    }

    SectionHeader {
        objectName: "pinnedHeader"
        visible: sidebar.model.pinnedModel.count > 0
        title: "置顶"
        expanded: sidebar.model.pinnedExpanded
        onClicked: sidebar.model.pinnedExpanded = !sidebar.model.pinnedExpanded
    }
    Repeater {
        model: sidebar.model.pinnedExpanded ? sidebar.model.pinnedModel : null
        ConversationRow {
            required property var modelData
            objectName: "pinned:" + modelData.id
            entry: modelData
            listModel: sidebar.model
            showsPin: true
        }
    }
    SectionHeader {
        objectName: "recentHeader"
        visible: sidebar.model.recentModel.count > 0
        title: "最近"
        expanded: sidebar.model.recentExpanded
        onClicked: sidebar.model.recentExpanded = !sidebar.model.recentExpanded
    }
    Repeater {
        model: sidebar.model.recentExpanded ? sidebar.model.recentModel : null
        ConversationRow {
            required property var modelData
            objectName: "recent:" + modelData.id
            entry: modelData
            listModel: sidebar.model
        }
    }

    Rectangle {
        visible: sidebar.model.archivedRows.length > 0
        Layout.fillWidth: true
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        implicitHeight: 1
        color: VeskTheme.separator
    }
    VeskPressable {
        objectName: "archivedEntry"
        visible: sidebar.model.archivedRows.length > 0
        Layout.fillWidth: true
        implicitHeight: 28
        leftPadding: 10
        rightPadding: 10
        scale: 1.0
        text: L10n.format("已归档，%lld 个对话", [sidebar.model.archivedRows.length])
        onClicked: sidebar.model.showingArchived = true
        contentItem: RowLayout {
            spacing: 7
            SystemSymbol { Layout.preferredWidth: 16; name: "archivebox"; size: 12; font.weight: Font.Medium; color: VeskTheme.textSecondary }
            VeskText { text: L10n.string("已归档"); font.pixelSize: 13; font.weight: Font.Medium; color: VeskTheme.textSecondary }
            Rectangle {
                implicitWidth: archivedCount.implicitWidth + 12
                implicitHeight: archivedCount.implicitHeight + 4
                radius: height / 2
                color: VeskTheme.withOpacity(VeskTheme.textMuted, 0.14)
                VeskText {
                    id: archivedCount
                    anchors.centerIn: parent
                    text: L10n.format("%lld", [sidebar.model.archivedRows.length])
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: VeskTheme.textSecondary
                }
            }
            Item { Layout.fillWidth: true }
        }
        background: Item {}
    }

    // --- Sheets and confirmations, over the whole window ---
    Dialog {
        objectName: "archiveAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 400
        title: L10n.string("归档这段对话？")
        visible: sidebar.model.pendingArchive.id !== undefined
        onRejected: sidebar.model.cancelConfirmation()
        VeskLabel {
            width: parent.width
            wrapMode: Text.Wrap
            text: L10n.format("「%@」会移出列表进入「已归档」，消息与草案仍保留，之后可以恢复。", [sidebar.model.pendingArchive.title || ""])
        }
        footer: DialogButtonBox {
            Button { objectName: "archiveConfirm"; text: L10n.string("归档"); onClicked: sidebar.model.confirmArchive() }
            Button { text: L10n.string("取消"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
    }
    Dialog {
        objectName: "deleteAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 400
        title: L10n.string("永久删除这段对话？")
        visible: sidebar.model.pendingDelete.id !== undefined
        onRejected: sidebar.model.cancelConfirmation()
        VeskLabel {
            width: parent.width
            wrapMode: Text.Wrap
            text: L10n.format("「%@」的全部消息与草案会从本机删除，无法恢复。", [sidebar.model.pendingDelete.title || ""])
        }
        footer: DialogButtonBox {
            Button { objectName: "deleteConfirm"; text: L10n.string("删除"); onClicked: sidebar.model.confirmDelete() }
            Button { text: L10n.string("取消"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
    }
    Popup {
        objectName: "renameSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 0
        width: 340
        visible: sidebar.model.renameSheet !== null
        closePolicy: Popup.CloseOnEscape
        onClosed: sidebar.model.closeRename()
        contentItem: Loader {
            active: sidebar.model.renameSheet !== null
            sourceComponent: RenameConversationSheet { model: sidebar.model.renameSheet }
        }
        background: Rectangle { radius: 12; color: VeskTheme.cardBg; border.color: VeskTheme.separator }
    }
    Popup {
        objectName: "archivedSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 0
        width: 380
        height: 320
        visible: sidebar.model.showingArchived
        closePolicy: Popup.CloseOnEscape
        onClosed: sidebar.model.showingArchived = false
        contentItem: Loader {
            active: sidebar.model.showingArchived
            sourceComponent: ArchivedConversationsSheet { model: sidebar.model }
        }
        background: Rectangle { radius: 12; color: VeskTheme.cardBg; border.color: VeskTheme.separator }
    }
}
