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
        leftPadding: 10
        rightPadding: 10
        topPadding: 10
        bottomPadding: 4
        scale: 1.0
        text: shownTitle
        Accessible.name: L10n.format("%@分组", [shownTitle])
        Accessible.description: L10n.string(expanded ? "已展开" : "已收起")
        accessibleExpandable: true
        accessibleExpanded: expanded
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

    // The sections and their rows as one list that makes only the rows in sight of the sidebar's
    // scrolling view (found up the parents): the list keeps its whole height in the sidebar's
    // layout, while the view inside it covers just the visible stretch and follows the scrolling.
    // Every entry is one pitch high, so a row's place is its index times the pitch, made or not.
    // Keyboard: Tab reaches the list and goes on along it as along any other list, from a
    // section's header to each row and its "⋯" in turn (Shift+Tab back), then on past the list:
    // Tab comes in at the first entry, Shift+Tab at the last row's "⋯", and the keys given back
    // (a row's menu, the rename sheet closed) stay where they were; the arrows, Home, End and the
    // page keys move along the rows (the sidebar scrolls to follow), Return opens a row, folds a
    // section or, on a "⋯", opens the row's actions, as do the menu key and Shift+F10; F2 renames.
    FocusEntry {
        id: rowsArea
        objectName: "conversationRows"
        readonly property real pitch: 30
        readonly property int count: sidebar.model.shownModel.count
        readonly property Flickable viewport: {
            sidebar.parent // re-evaluated when the list is placed
            let item = rowsArea.parent
            while (item && !(item instanceof Flickable))
                item = item.parent
            return item
        }
        // Where the list begins in the viewport's content; re-read whenever the content moves.
        readonly property real offset: {
            if (!viewport)
                return 0
            viewport.contentHeight; viewport.width; sidebar.y; rowsArea.y; sidebar.parent ? sidebar.parent.y : 0
            return rowsArea.mapToItem(viewport.contentItem, 0, 0).y
        }
        readonly property real shownTop: viewport ? Math.max(0, Math.min(height, viewport.contentY - offset)) : 0
        readonly property real shownBottom: viewport ? Math.max(shownTop, Math.min(height, viewport.contentY + viewport.height - offset)) : height
        property int keyIndex: 0
        // The keyboard position is on the "⋯" of the row at keyIndex, not on the row itself.
        property bool onMore: false

        Layout.fillWidth: true
        implicitHeight: count * pitch
        activeFocusOnTab: count > 0
        Accessible.role: Accessible.List
        Accessible.name: L10n.string("对话")

        function entry(index) { return sidebar.model.shownModel.at(index) }
        // Scrolls the sidebar so that the entry at `index` is in sight.
        function reveal(index) {
            if (!viewport)
                return
            const top = offset + index * pitch
            if (top < viewport.contentY)
                viewport.contentY = top
            else if (top + pitch > viewport.contentY + viewport.height)
                viewport.contentY = Math.min(top + pitch - viewport.height, Math.max(0, viewport.contentHeight - viewport.height))
        }
        function moveTo(index) {
            if (count === 0)
                return
            keyIndex = Math.max(0, Math.min(count - 1, index))
            onMore = false
            reveal(keyIndex)
        }
        // Tab's step along the list: a row, then its "⋯", then the next entry. False past either
        // end, where Tab leaves the list.
        function step(forward) {
            if (count === 0)
                return false
            const isRow = (index) => entry(index).kind === "row"
            if (forward) {
                if (!onMore && isRow(keyIndex)) {
                    onMore = true
                } else if (keyIndex < count - 1) {
                    moveTo(keyIndex + 1)
                } else {
                    return false
                }
            } else if (onMore) {
                onMore = false
            } else if (keyIndex > 0) {
                moveTo(keyIndex - 1)
                onMore = isRow(keyIndex)
            } else {
                return false
            }
            reveal(keyIndex)
            return true
        }
        function activate() {
            if (onMore) {
                openMenu()
                return
            }
            const e = entry(keyIndex)
            if (e.kind === "header") {
                if (e.section === "pinned")
                    sidebar.model.pinnedExpanded = !sidebar.model.pinnedExpanded
                else
                    sidebar.model.recentExpanded = !sidebar.model.recentExpanded
            } else if (e.id !== undefined) {
                sidebar.model.open(e.id)
            }
        }
        function openMenu() {
            reveal(keyIndex)
            const row = shownList.itemAtIndex(keyIndex)
            if (row && row.item && row.item.openMenu)
                row.item.openMenu()
        }
        onCountChanged: if (keyIndex >= count) moveTo(count - 1)
        onActiveFocusChanged: if (activeFocus) reveal(keyIndex)
        // The control the keys were on before they came to the list.
        property Item keysBefore: null
        function inside(item) {
            for (let up = item; up; up = up.parent) {
                if (up === rowsArea)
                    return true
            }
            return false
        }
        Connections {
            target: rowsArea.Window.window
            function onActiveFocusItemChanged() {
                const focused = rowsArea.Window.activeFocusItem
                const before = rowsArea.keysBefore
                if (focused !== rowsArea)
                    rowsArea.keysBefore = focused
                // Tab or Shift+Tab from beside the list onto a row's own control (the "⋯" of the open
                // row, drawn and so a stop of its own): the list takes the keys there instead, at its
                // first entry or its last row's "⋯", so that no row is passed over.
                const reason = focused && focused !== rowsArea && rowsArea.inside(focused) ? focused.focusReason : undefined
                if ((reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason) && before && !rowsArea.inside(before)
                        && before.nextItemInFocusChain(reason === Qt.TabFocusReason) === focused) {
                    Qt.callLater(() => {
                        if (rowsArea.Window.activeFocusItem !== focused)
                            return
                        rowsArea.enterFrom(reason === Qt.TabFocusReason ? 1 : -1)
                        rowsArea.forceActiveFocus(reason)
                    })
                }
            }
        }
        function enterFrom(direction) {
            if (direction > 0) {
                moveTo(0)
            } else {
                moveTo(count - 1)
                onMore = entry(keyIndex).kind === "row"
            }
        }
        // Tab from the control before the list, or Shift+Tab from the one after it: at its first
        // entry, or its last row's "⋯". The keys given back (a row's menu or a sheet closed, by
        // whatever reason they had) come back to where they were.
        onEntered: (direction) => {
            const before = rowsArea.keysBefore
            if (direction === 0 || count === 0 || !before || before.nextItemInFocusChain(direction > 0) !== rowsArea)
                return
            enterFrom(direction)
        }
        // Past either end, Tab goes on to the control beyond the list, never into the rows' own
        // items, which the list's keys stand for.
        function leave(forward) {
            const inside = (item) => {
                for (let up = item; up; up = up.parent) {
                    if (up === rowsArea)
                        return true
                }
                return false
            }
            let next = rowsArea.nextItemInFocusChain(forward)
            for (let i = 0; next && next !== rowsArea && inside(next) && i < 1000; ++i)
                next = next.nextItemInFocusChain(forward)
            if (next && next !== rowsArea)
                next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        }
        function tabKey(forward) {
            if (!step(forward))
                leave(forward)
        }
        Keys.onTabPressed: (event) => tabKey(!(event.modifiers & Qt.ShiftModifier))
        Keys.onBacktabPressed: tabKey(false)
        Keys.onUpPressed: moveTo(keyIndex - 1)
        Keys.onDownPressed: moveTo(keyIndex + 1)
        Keys.onPressed: (event) => {
            const page = viewport ? Math.max(1, Math.floor(viewport.height / pitch) - 1) : 10
            if (event.key === Qt.Key_Home) moveTo(0)
            else if (event.key === Qt.Key_End) moveTo(count - 1)
            else if (event.key === Qt.Key_PageUp) moveTo(keyIndex - page)
            else if (event.key === Qt.Key_PageDown) moveTo(keyIndex + page)
            else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) activate()
            else if (event.key === Qt.Key_F2 && entry(keyIndex).kind === "row") sidebar.model.requestRename(entry(keyIndex).id)
            else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) openMenu()
            else return
            event.accepted = true
        }

        ListView {
            id: shownList
            width: parent.width
            y: rowsArea.shownTop
            height: rowsArea.shownBottom - rowsArea.shownTop
            contentY: originY + rowsArea.shownTop
            interactive: false
            highlightFollowsCurrentItem: false
            cacheBuffer: 0
            model: sidebar.model.shownModel
            delegate: Loader {
                id: shownEntry
                required property var modelData
                required property int index
                width: ListView.view.width
                height: rowsArea.pitch
                readonly property bool keyFocused: rowsArea.activeFocus && rowsArea.keyIndex === index
                readonly property bool moreKeyFocused: keyFocused && rowsArea.onMore
                sourceComponent: modelData.kind === "header" ? headerEntry : rowEntry
                Component {
                    id: headerEntry
                    SectionHeader {
                        id: sectionHeader
                        objectName: shownEntry.modelData.section + "Header"
                        Accessible.focused: shownEntry.keyFocused
                        AccessibleFocus { item: shownEntry.keyFocused ? sectionHeader : null }
                        title: shownEntry.modelData.section === "pinned" ? "置顶" : "最近"
                        expanded: shownEntry.modelData.expanded
                        focusPolicy: Qt.NoFocus
                        onClicked: {
                            if (shownEntry.modelData.section === "pinned")
                                sidebar.model.pinnedExpanded = !sidebar.model.pinnedExpanded
                            else
                                sidebar.model.recentExpanded = !sidebar.model.recentExpanded
                        }
                    }
                }
                Component {
                    id: rowEntry
                    Item {
                        function openMenu() { conversationRow.openMenu() }
                        ConversationRow {
                            id: conversationRow
                            objectName: shownEntry.modelData.section + ":" + shownEntry.modelData.id
                            y: 1
                            width: parent.width
                            entry: shownEntry.modelData
                            listModel: sidebar.model
                            showsPin: shownEntry.modelData.section === "pinned"
                            keyFocused: shownEntry.keyFocused
                            moreKeyFocused: shownEntry.moreKeyFocused
                        }
                    }
                }
            }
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
    VeskConfirmDialog {
        objectName: "archiveAlert"
        confirmObjectName: "archiveConfirm"
        title: L10n.string("归档这段对话？")
        message: L10n.format("「%@」会移出列表进入「已归档」，消息与草案仍保留，之后可以恢复。", [sidebar.model.pendingArchive.title || ""])
        confirmText: L10n.string("归档")
        visible: sidebar.model.pendingArchive.id !== undefined
        onConfirmed: sidebar.model.confirmArchive()
        onDismissed: sidebar.model.cancelConfirmation()
    }
    VeskConfirmDialog {
        objectName: "deleteAlert"
        confirmObjectName: "deleteConfirm"
        title: L10n.string("永久删除这段对话？")
        message: L10n.format("「%@」的全部消息与草案会从本机删除，无法恢复。", [sidebar.model.pendingDelete.title || ""])
        confirmText: L10n.string("删除")
        destructive: true
        visible: sidebar.model.pendingDelete.id !== undefined
        onConfirmed: sidebar.model.confirmDelete()
        onDismissed: sidebar.model.cancelConfirmation()
    }
    VeskSheet {
        objectName: "renameSheet"
        title: L10n.string("重命名对话")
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
    VeskSheet {
        objectName: "archivedSheet"
        title: L10n.string("已归档")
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
