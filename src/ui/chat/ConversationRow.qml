import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// One conversation in the sidebar: pin (pinned section), title, draft count, the running glyph or
// the unread dot, the time of its last activity (faded while hovered or selected) and the actions
// menu, which also opens on a right click. A click opens it, a double click renames it. The menu
// is made when it first opens: most rows never open theirs.
Rectangle {
    id: row
    required property var entry
    required property ConversationListModel listModel
    property bool showsPin: false
    // The list's keyboard position is on this row.
    property bool keyFocused: false
    // ... and on its "⋯" (drawn with the focus ring there instead of round the row).
    property bool moreKeyFocused: false
    readonly property bool revealed: hover.hovered || row.entry.selected || row.keyFocused

    function openMenu() {
        menuLoader.active = true
        menuLoader.item.popup(row, 0, row.height)
    }

    implicitHeight: 28
    radius: 8
    color: row.entry.selected ? VeskTheme.withOpacity(VeskTheme.accent, 0.1)
           : hover.hovered ? VeskTheme.withOpacity(VeskTheme.textMuted, 0.06) : "transparent"

    HoverHandler { id: hover }
    // The list holds the keyboard focus and moves the keys along its rows: what a screen reader
    // follows is the title or the "⋯" the keys are on.
    AccessibleFocus {
        item: row.moreKeyFocused ? moreButton : row.keyFocused ? title : null
    }
    VeskToolTip {
        visible: hover.hovered
        delay: 700
        text: row.entry.tooltip
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: {
            menuLoader.active = true
            menuLoader.item.popup()
        }
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: -1
        radius: parent.radius + 1
        visible: row.keyFocused && !row.moreKeyFocused
        color: "transparent"
        border.width: 2
        border.color: VeskTheme.accent
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 6
        SystemSymbol {
            visible: row.showsPin
            Layout.preferredWidth: 12
            name: "pin.fill"
            size: 9
            font.weight: Font.DemiBold
            color: row.entry.selected ? VeskTheme.accent : VeskTheme.textMuted
            Accessible.ignored: true
        }
        VeskText {
            id: title
            objectName: "conversationTitle"
            Layout.fillWidth: true
            Layout.fillHeight: true
            verticalAlignment: Text.AlignVCenter
            text: row.entry.title
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: row.entry.selected ? Font.Medium : Font.Normal
            color: row.entry.selected ? VeskTheme.textPrimary : VeskTheme.textSecondary
            elide: Text.ElideRight
            Accessible.role: Accessible.Button
            Accessible.name: row.entry.accessibilityLabel
            Accessible.description: row.entry.accessibilityDescription || ""
            Accessible.selected: row.entry.selected
            Accessible.focusable: true
            Accessible.focused: row.keyFocused && !row.moreKeyFocused
            Accessible.onPressAction: row.listModel.open(row.entry.id)
            TapHandler {
                onTapped: row.listModel.open(row.entry.id)
                onDoubleTapped: row.listModel.requestRename(row.entry.id)
            }
        }
        Rectangle {
            visible: row.entry.drafts > 0
            implicitWidth: draftCount.implicitWidth + 10
            implicitHeight: draftCount.implicitHeight + 2
            radius: height / 2
            color: VeskTheme.withOpacity(VeskTheme.textMuted, 0.12)
            VeskText {
                id: draftCount
                anchors.centerIn: parent
                text: L10n.format("%lld", [row.entry.drafts])
                font.pixelSize: 9
                font.weight: Font.DemiBold
                color: VeskTheme.textSecondary
            }
        }
        SessionRunningGlyph {
            objectName: "runningGlyph"
            visible: row.entry.running
        }
        Rectangle {
            objectName: "unreadDot"
            visible: !row.entry.running && row.entry.unread
            implicitWidth: 6
            implicitHeight: 6
            radius: 3
            color: VeskTheme.info
            Accessible.name: L10n.string("未读")
        }
        VeskText {
            visible: !row.entry.running && !row.entry.unread
            opacity: row.revealed ? 0 : 1
            text: row.entry.time
            font.pixelSize: 9
            color: VeskTheme.textMuted
            Accessible.ignored: true
        }
        VeskPressable {
            id: moreButton
            objectName: "moreButton"
            opensMenu: true
            implicitWidth: 18
            implicitHeight: 18
            focusRadius: 9
            opacity: row.revealed ? 1 : 0
            enabled: row.revealed
            // Named with its conversation: each row of the sidebar has one.
            Accessible.name: L10n.format("更多操作：%@", [row.entry.title])
            Accessible.ignored: !row.revealed
            Accessible.focused: row.moreKeyFocused
            contentItem: SystemSymbol {
                name: "ellipsis"
                size: 10
                font.weight: Font.DemiBold
                color: VeskTheme.withOpacity(VeskTheme.textMuted, 0.9)
            }
            background: Item {}
            onClicked: row.openMenu()
            Rectangle {
                objectName: "moreKeyFocus"
                anchors.fill: parent
                anchors.margins: -2
                radius: width / 2
                visible: row.moreKeyFocused
                color: "transparent"
                border.width: 2
                border.color: VeskTheme.accent
            }
        }
    }

    Loader {
        id: menuLoader
        active: false
        sourceComponent: VeskMenu {
            objectName: "rowMenu"
            title: L10n.string("更多操作")
            VeskMenu.Entry { text: L10n.string("重命名"); onTriggered: row.listModel.requestRename(row.entry.id) }
            VeskMenu.Entry { text: L10n.string("复制对话 ID"); onTriggered: row.listModel.copyIdentifier(row.entry.id) }
            VeskMenu.Separator {}
            VeskMenu.Entry {
                text: L10n.string(row.entry.pinned ? "取消置顶" : "置顶")
                onTriggered: row.listModel.setPinned(row.entry.id, !row.entry.pinned)
            }
            VeskMenu.Entry {
                visible: !row.entry.unread
                height: visible ? implicitHeight : 0
                text: L10n.string("标记为未读")
                onTriggered: row.listModel.markUnread(row.entry.id)
            }
            VeskMenu.Separator {}
            VeskMenu.Entry { text: L10n.string("归档"); onTriggered: row.listModel.requestArchive(row.entry.id) }
            VeskMenu.Entry { text: L10n.string("永久删除"); onTriggered: row.listModel.requestDelete(row.entry.id) }
        }
    }
}
