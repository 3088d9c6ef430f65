import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Settings

// The memory page of the settings: the background review switch, the blocked banner, the profile
// and notes cards with their entries and add fields, and the status line of the last edit. The
// cards are slices of one list (a card's head, its entries, its add field), so however many
// entries the memory holds, only the rows on screen exist.
Item {
    id: page
    required property var model
    readonly property real columnWidth: Math.min(760, list.width - 56)
    readonly property var faces: [
        {icon: "person.crop.rectangle", subtitle: "关于你本人的长期偏好、角色背景与沟通习惯",
         emptyHint: "还没有记下关于你的事实。可以在对话里对 Vesk 说「记住……」，或在下方直接添加。"},
        {icon: "note.text", subtitle: "Vesk 在日常任务与修正中学到的工作约定与注意事项",
         emptyHint: "还没有工作笔记。Vesk 在工作中学到约定和经验后会归档在这里。"}
    ]

    function blockFace(index) { return page.model.blocks.length > index ? page.model.blocks[index] : ({}) }

    Component.onCompleted: page.model.reload()

    component Rejection: RowLayout {
        property string message
        width: parent ? parent.width : 0
        spacing: 6
        SystemSymbol { Layout.alignment: Qt.AlignTop; name: "xmark.octagon"; size: 12.5; color: VeskTheme.danger }
        VeskText {
            Layout.fillWidth: true
            text: parent.message
            font.pixelSize: 12
            color: VeskTheme.danger
            wrapMode: Text.Wrap
            Accessible.name: parent.message
        }
    }

    // A slice of a block's card: the card's colour and side lines; the head rounds the top, the add
    // row the bottom and leaves the gap before the next card.
    component CardSlice: Item {
        id: cardSlice
        property bool first: false
        property bool last: false
        readonly property real gap: last ? 20 : 0
        clip: first || last
        Rectangle {
            visible: cardSlice.first || cardSlice.last
            y: cardSlice.first ? 0 : -20
            width: parent.width
            height: parent.height - cardSlice.gap + 20
            radius: 16
            color: VeskTheme.cardBg
            border.width: 1
            border.color: VeskTheme.separator
        }
        Rectangle {
            visible: !cardSlice.first && !cardSlice.last
            anchors.fill: parent
            color: VeskTheme.cardBg
            Rectangle { width: 1; height: parent.height; color: VeskTheme.separator }
            Rectangle { x: parent.width - 1; width: 1; height: parent.height; color: VeskTheme.separator }
        }
    }

    Component {
        id: headSlice
        CardSlice {
            id: slice
            first: true
            readonly property var row: parent ? parent.modelData : ({})
            readonly property var block: page.blockFace(slice.row.block)
            readonly property var face: page.faces[slice.row.block] || ({})
            readonly property real innerWidth: width - 40
            implicitHeight: headColumn.implicitHeight + 20 + 14
            Column {
                id: headColumn
                x: 20
                y: 20
                width: slice.innerWidth
                spacing: 14
                // Where the card is narrow, the usage pill goes under the titles.
                GridLayout {
                    id: headGrid
                    readonly property bool narrow: slice.innerWidth < 440
                    width: slice.innerWidth
                    columns: narrow ? 2 : 3
                    columnSpacing: 12
                    rowSpacing: 8
                    IconTile { Layout.row: 0; Layout.column: 0; symbol: slice.face.icon }
                    // Takes what the pill leaves (from a width of its own, the row would squeeze
                    // the pill and push it past the card).
                    ColumnLayout {
                        Layout.row: 0
                        Layout.column: 1
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: 2
                        VeskText { Layout.fillWidth: true; wrapMode: Text.Wrap; text: slice.block.title || ""; font.pixelSize: 15; font.weight: Font.DemiBold; color: VeskTheme.textPrimary }
                        VeskText { Layout.fillWidth: true; text: L10n.string(slice.face.subtitle); font.pixelSize: 12; color: VeskTheme.textSecondary; wrapMode: Text.Wrap }
                    }
                    Rectangle {
                        Layout.row: headGrid.narrow ? 1 : 0
                        Layout.column: headGrid.narrow ? 1 : 2
                        implicitWidth: usage.implicitWidth + 20
                        implicitHeight: usage.implicitHeight + 8
                        radius: height / 2
                        color: VeskTheme.withOpacity(slice.block.nearLimit ? VeskTheme.warning : VeskTheme.textMuted, 0.12)
                        Accessible.name: L10n.format("%@：%@", [slice.block.title || "", slice.block.usage || ""])
                        VeskText {
                            id: usage
                            anchors.centerIn: parent
                            text: slice.block.usage || ""
                            font.pixelSize: 12
                            font.weight: Font.DemiBold

                            color: slice.block.nearLimit ? VeskTheme.warning : VeskTheme.textSecondary
                        }
                    }
                }
                Rectangle {
                    visible: (slice.block.count || 0) === 0
                    width: slice.innerWidth
                    implicitHeight: emptyRow.implicitHeight + 28
                    radius: 8
                    color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.55)
                    RowLayout {
                        id: emptyRow
                        x: 14
                        y: 14
                        width: parent.width - 28
                        spacing: 8
                        SystemSymbol { name: "tray"; size: 14; color: VeskTheme.textMuted }
                        VeskText { Layout.fillWidth: true; text: L10n.string(slice.face.emptyHint); font.pixelSize: 13; color: VeskTheme.textMuted; wrapMode: Text.Wrap }
                    }
                }
            }
        }
    }

    Component {
        id: entrySlice
        CardSlice {
            id: slice
            readonly property var modelData: parent ? parent.modelData : ({})
            implicitHeight: entryRow.implicitHeight + 10
            Item {
                id: entryRow
                x: 20
                width: parent.width - 40
                implicitHeight: entryCard.implicitHeight
                readonly property var modelData: slice.modelData
                Rectangle {
                    id: entryCard
                    objectName: "memoryRow"
                    readonly property var modelData: parent ? parent.modelData : ({})
                    width: parent ? parent.width : 0
                    implicitHeight: (modelData.editing ? editColumn.implicitHeight : displayRow.implicitHeight) + 24
                    radius: 8
                    color: VeskTheme.withOpacity(VeskTheme.windowBg, modelData.editing ? 0.6 : 0.55)
                    border.width: 1
                    border.color: modelData.blocked ? VeskTheme.withOpacity(VeskTheme.danger, 0.35) : VeskTheme.withOpacity(VeskTheme.separator, 0.75)
                    RowLayout {
                        id: displayRow
                        visible: !entryCard.modelData.editing
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 12
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            spacing: 6
                            RowLayout {
                                visible: entryCard.modelData.blocked
                                spacing: 4
                                SystemSymbol { name: "exclamationmark.shield.fill"; size: 11.5; color: VeskTheme.danger }
                                VeskText { text: L10n.string("已屏蔽"); font.pixelSize: 11; font.weight: Font.DemiBold; color: VeskTheme.danger }
                            }
                            TextEdit {
                                objectName: "memoryText"
                                Layout.fillWidth: true
                                readOnly: true
                                Accessible.role: Accessible.StaticText; Accessible.name: text
                                selectByMouse: true
                                textFormat: TextEdit.PlainText
                                wrapMode: TextEdit.Wrap
                                text: entryCard.modelData.text
                                font.pixelSize: 14
                                color: VeskTheme.textPrimary
                            }
                            // The source and the date side by side, the date under the source
                            // where the buttons leave too little room for both (the main window's
                            // least width): held on one line, the pair pushed the buttons past the
                            // window. Chosen from the room the column gives, which the choice
                            // does not change, so a wide row looks as it always has.
                            Item {
                                id: sourceLine
                                // (As the grid lays them out: each at a whole width.)
                                readonly property real oneLineWidth: Math.ceil(sourcePill.implicitWidth) + sourceGrid.columnSpacing + Math.ceil(updated.implicitWidth)
                                readonly property bool oneLine: width >= oneLineWidth
                                Layout.fillWidth: true
                                Layout.preferredWidth: oneLineWidth
                                implicitHeight: sourceGrid.implicitHeight
                                GridLayout {
                                    id: sourceGrid
                                    width: parent.width
                                    columns: sourceLine.oneLine ? 2 : 1
                                    columnSpacing: 8
                                    rowSpacing: 4
                                    Rectangle {
                                        id: sourcePill
                                        implicitWidth: source.implicitWidth + 14
                                        implicitHeight: source.implicitHeight + 4
                                        radius: height / 2
                                        color: VeskTheme.cardBg
                                        VeskText { id: source; anchors.centerIn: parent; text: entryCard.modelData.sourceLabel; font.pixelSize: 11; font.weight: Font.Medium; color: VeskTheme.textSecondary }
                                    }
                                    VeskText {
                                        id: updated
                                        Layout.fillWidth: true
                                        text: entryCard.modelData.updated
                                        font.pixelSize: 12
                                        color: VeskTheme.textMuted
                                        wrapMode: Text.Wrap
                                    }
                                }
                            }
                            VeskText {
                                visible: entryCard.modelData.blocked
                                Layout.fillWidth: true
                                text: entryCard.modelData.blockedLine
                                font.pixelSize: 12
                                color: VeskTheme.danger
                                wrapMode: Text.Wrap
                            }
                        }
                        // Each button at least as wide as its label: where the row is narrow the
                        // entry's text gives way to them, not they to it.
                        ColumnLayout {
                            Layout.alignment: Qt.AlignTop
                            spacing: 6
                            VeskOutlineCapsuleButton {
                                id: editButton
                                objectName: "editMemory"
                                Layout.fillWidth: true
                                Layout.minimumWidth: implicitWidth
                                compact: true
                                text: L10n.string("编辑")
                                Accessible.name: L10n.format("编辑：%@", [entryCard.modelData.text])
                                // The button hides as the editor opens: the keys go on to its field.
                                onClicked: {
                                    page.model.startEdit(entryCard.modelData.id)
                                    if (editColumn.item)
                                        editColumn.item.focusField()
                                }
                            }
                            VeskOutlineCapsuleButton {
                                objectName: "deleteMemory"
                                Layout.fillWidth: true
                                Layout.minimumWidth: implicitWidth
                                compact: true
                                text: L10n.string("删除")
                                Accessible.name: L10n.format("删除：%@", [entryCard.modelData.text])
                                onClicked: page.model.remove(entryCard.modelData.id)
                            }
                        }
                    }
                    // The editor exists only on the row being edited.
                    Loader {
                        id: editColumn
                        active: entryCard.modelData.editing === true
                        visible: active
                        x: 12
                        y: 12
                        width: parent.width - 24
                        sourceComponent: Column {
                            spacing: 8
                            function focusField() {
                                field.textArea.cursorPosition = field.textArea.length
                                field.textArea.forceActiveFocus(Qt.OtherFocusReason)
                            }
                            VeskInlineTextArea {
                                id: field
                                width: parent.width
                                minimumLines: 2
                                maximumLines: 8
                                placeholderText: L10n.string("修改这条记忆")
                                accessibleName: L10n.format("修改这条%@", [(page.blockFace(entryCard.modelData.block).title || "") || ""])
                                text: page.model.editText
                                onEdited: (text) => page.model.editText = text
                            }
                            Rejection { visible: page.model.editError !== ""; message: page.model.editError }
                            Row {
                                anchors.right: parent.right
                                spacing: 8
                                VeskOutlineCapsuleButton {
                                    compact: true
                                    text: L10n.string("取消")
                                    // The editor goes as it closes: the keys go back to the row's "编辑".
                                    onClicked: { page.model.cancelEdit(); editButton.forceActiveFocus(Qt.OtherFocusReason) }
                                }
                                VeskGoldCapsuleButton {
                                    compact: true
                                    text: L10n.string("保存")
                                    enabled: page.model.editText.trim() !== ""
                                    opacity: enabled ? 1 : 0.5
                                    onClicked: {
                                        page.model.saveEdit()
                                        if (!entryCard.modelData.editing)
                                            editButton.forceActiveFocus(Qt.OtherFocusReason)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: addSlice
        CardSlice {
            id: slice
            last: true
            readonly property var row: parent ? parent.modelData : ({})
            readonly property var block: page.blockFace(slice.row.block)
            readonly property real innerWidth: width - 40
            implicitHeight: addColumn.implicitHeight + 4 + 20 + gap
            Column {
                id: addColumn
                x: 20
                y: 4
                width: slice.innerWidth
                spacing: 14
                RowLayout {
                    width: slice.innerWidth
                    spacing: 8
                    VeskInlineTextArea {
                        objectName: "addMemoryText"
                        Layout.fillWidth: true
                        minimumLines: 1
                        maximumLines: 5
                        placeholderText: L10n.format("手动添加一条%@…", [slice.block.title || ""])
                        accessibleName: L10n.format("添加一条%@", [slice.block.title || ""])
                        text: page.model.newText[slice.block.block] || ""
                        onEdited: (text) => page.model.setNewText(slice.block.block, text)
                    }
                    VeskGoldCapsuleButton {
                        objectName: "addMemory"
                        Layout.alignment: Qt.AlignTop
                        compact: true
                        text: L10n.string("添加")
                        enabled: (page.model.newText[slice.block.block] || "").trim() !== ""
                        opacity: enabled ? 1 : 0.5
                        onClicked: page.model.add(slice.block.block)
                    }
                }
                Rejection {
                    width: slice.innerWidth
                    visible: (page.model.addError[slice.block.block] || "") !== ""
                    message: page.model.addError[slice.block.block] || ""
                }
            }
        }
    }

    ListView {
        id: list
        objectName: "memoryScroller"
        // The list ends above the status line while it shows: laid over the list, the line
        // covered the next entry's "删除" with its "撤销", and the add field.
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: statusLineItem.visible ? statusLineItem.top : parent.bottom
        anchors.bottomMargin: statusLineItem.visible ? 8 : 0
        clip: true
        cacheBuffer: 300
        // No current row: a view keeps its current item alive wherever it is.
        currentIndex: -1
        highlightFollowsCurrentItem: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }
        // The last entry deleted, scrolled to the end, moves none of the entries above.
        VeskKeepRowsInPlace { id: keeper }
        model: page.model.pageRows
        // Until the user scrolls, the page stays at its top: the header grows as its texts wrap
        // to the page's width, and the list would keep its first row where it was, under a title
        // pushed out of view.
        property bool userScrolled: false
        onMovementStarted: {
            userScrolled = true
            endFrames = 0
        }
        // An edit's outcome comes in the status line below the list, which takes its room from the
        // list's foot: where the last frame drawn showed the page's last row (the notes' add field
        // and "添加"), the list goes on showing it, whole, above the line, with the row an add put
        // above it, instead of leaving it under the line. For the frames that lay the edit out.
        property bool endShown: false
        property int endFrames: 0
        // Where the view shows the last row whole at its foot, or NaN while that row is not made.
        function endY() {
            const last = count > 0 ? itemAtIndex(count - 1) : null
            return last ? last.y + last.height - height : NaN
        }
        function showEnd() {
            const end = endY()
            if (endFrames > 0 && contentY < end - 0.5 && !keysAbove(end))
                keeper.showAt(end)
        }
        // Whether the keys are on a control of the list above the part its end shows: they went
        // there as the edit took their control away (the line's "撤销"), were brought into view, and
        // the end gives way to them.
        function keysAbove(end) {
            const focused = list.Window.activeFocusItem
            for (let up = focused; up; up = up.parent) {
                if (up === list.contentItem)
                    return focused.mapToItem(list.contentItem, 0, 0).y < end
            }
            return false
        }
        onContentHeightChanged: showEnd()
        onHeightChanged: showEnd()
        Connections {
            target: page.model
            function onOutcomeChanged() {
                if (list.endShown)
                    list.endFrames = 2
                list.showEnd()
            }
        }
        Connections {
            target: list.Window.window
            function onAfterAnimating() {
                if (list.endFrames > 0) {
                    list.showEnd()
                    list.endFrames -= 1
                    return
                }
                const last = list.count > 0 ? list.itemAtIndex(list.count - 1) : null
                list.endShown = last !== null && list.contentY + list.height > last.y + 0.5
            }
        }

        header: Column {
            x: 28
            onHeightChanged: if (!list.userScrolled) list.positionViewAtBeginning()
            width: page.columnWidth
            topPadding: 28
            bottomPadding: 20
            spacing: 20
            SettingsPageHeader {
                width: page.columnWidth
                title: "记忆"
                subtitle: "Vesk 长期记住的事实：用户档案是关于你本人的偏好与背景，工作笔记是 Vesk 在协助你时学到的约定和经验。你可以随时查看、修改和删除。"
                note: page.model.privacyNote
                noteIcon: "lock.shield"
            }
            SettingsSectionCard {
                width: page.columnWidth
                RowLayout {
                    width: parent.width
                    spacing: 12
                    IconTile { symbol: "clock.arrow.2.circlepath" }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: 2
                        VeskText { Layout.fillWidth: true; wrapMode: Text.Wrap; text: L10n.string("自动后台复盘"); font.pixelSize: 15; font.weight: Font.DemiBold; color: VeskTheme.textPrimary }
                        VeskText {
                            Layout.fillWidth: true
                            text: L10n.format("开启后，Vesk 会定期复盘对话与屏幕识别结果以提炼长期记忆；同一会话至少间隔 %lld 分钟，相关片段会发送给模型。", [10])
                            font.pixelSize: 12
                            lineHeight: 1.15
                            color: VeskTheme.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                    SettingsSwitch {
                        objectName: "reviewSwitch"
                        checked: page.model.backgroundReviewEnabled
                        onToggled: page.model.backgroundReviewEnabled = checked
                        Accessible.name: L10n.string("后台复盘")
                    }
                }
            }
            Rectangle {
                visible: !page.model.available
                width: page.columnWidth
                implicitHeight: unavailableRow.implicitHeight + 40
                radius: 16
                color: VeskTheme.cardBg
                RowLayout {
                    id: unavailableRow
                    x: 20
                    y: 20
                    spacing: 8
                    SystemSymbol { name: "externaldrive.badge.exclamationmark"; size: 14; color: VeskTheme.textMuted }
                    VeskText { text: L10n.string("记忆暂不可用（本机数据库未就绪）。"); font.pixelSize: 13; color: VeskTheme.textMuted }
                }
            }
            Rectangle {
                objectName: "blockedBanner"
                visible: page.model.available && page.model.blockedCount > 0
                width: page.columnWidth
                implicitHeight: bannerRow.implicitHeight + 28
                radius: 12
                color: VeskTheme.withOpacity(VeskTheme.warning, 0.08)
                border.width: 1
                border.color: VeskTheme.withOpacity(VeskTheme.warning, 0.35)
                RowLayout {
                    id: bannerRow
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 8
                    SystemSymbol { name: "exclamationmark.shield.fill"; size: 14; color: VeskTheme.warning }
                    VeskText {
                        Layout.fillWidth: true
                        text: L10n.format("有 %lld 条记忆被安全检查拦截：不会发送给模型，你可以修改内容后恢复，或直接删除。", [page.model.blockedCount])
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: VeskTheme.warning
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        delegate: Loader {
            required property var modelData
            x: 28
            width: page.columnWidth
            sourceComponent: modelData.kind === "head" ? headSlice : modelData.kind === "add" ? addSlice : entrySlice
        }

        footer: Item {
            width: page.columnWidth + 56
            height: 28
        }
    }

    // The outcome of the last edit with its undo, at the bottom of the page under the list: wherever
    // the list is scrolled, the undo stays in view for as long as it is offered.
    Rectangle {
        id: statusLineItem
        objectName: "statusLine"
        visible: page.model.outcomeStatus !== ""
        x: 28
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: page.columnWidth
        implicitHeight: statusRow.implicitHeight + 24
        radius: 12
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.separator
        RowLayout {
            id: statusRow
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 8
            SystemSymbol {
                name: page.model.outcomeStatus === "rejected" ? "xmark.octagon.fill" : "checkmark.circle.fill"
                size: 14
                color: page.model.outcomeStatus === "rejected" ? VeskTheme.danger : VeskTheme.success
            }
            VeskText {
                objectName: "statusMessage"
                Layout.fillWidth: true
                text: page.model.outcomeMessage
                font.pixelSize: 13
                color: VeskTheme.textPrimary
                wrapMode: Text.Wrap
            }
            VeskGoldCapsuleButton {
                objectName: "undoButton"
                visible: page.model.canUndo
                compact: true
                text: L10n.string("撤销")
                onClicked: page.model.undo()
            }
        }
    }
}
