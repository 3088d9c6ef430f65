import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The open card: its context panel and merged sources, sub-steps (tick, remove, add), the action
// row (delete after a confirmation, "AI 拆解", "派发" to a ranked tool, "执行"), the
// decomposition's failure banner or context line, the recall question, the dispatch notice, the
// automation loop's last run and the latest hand-off's banner.
ColumnLayout {
    id: section
    required property DayListModel list
    required property var item
    readonly property PlanHomeModel home: list.home
    readonly property PlanDispatchModel dispatch: home ? home.dispatch : null
    readonly property DecompositionModel decomposition: home ? home.decomposition : null
    readonly property bool decomposingThis: decomposition !== null && decomposition.decomposingItemId === item.id
    // Read again whenever runs, the recall or the preview change.
    readonly property int revision: dispatch ? dispatch.revision : 0
    // A tool chosen from "派发"'s menu takes the keys on to what the choice leads to: the recall
    // question's first answer where the search asks one (the preview sheet takes them itself as it
    // opens), not back to "派发", where Return would only open the menu again. Drawn with the focus
    // ring where the menu was opened from the keyboard.
    property bool choiceLeadsOn: false
    property bool choiceByKeyboard: false
    spacing: 8

    Connections {
        target: section.home
        // The search is over (its notice changes with it): what it led to has shown by now.
        function onDispatchNoticeChanged() {
            if (section.home.dispatchingItemIdText === "")
                Qt.callLater(() => section.choiceLeadsOn = false)
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 12
        implicitHeight: 1
        color: VeskTheme.separator
    }
    TaskContextPanel {
        Layout.fillWidth: true
        visible: section.dispatch !== null
        panel: section.dispatch ? (section.revision, section.dispatch.contextPanel(section.item.id)) : ({})
        onFillIn: section.list.openEditor(section.item.id)
    }
    VeskText {
        visible: section.item.subtasks.length === 0
        Layout.leftMargin: 12
        text: L10n.string("输入子任务指令，然后点击执行")
        font.pixelSize: 11
        color: VeskTheme.textMuted
    }
    // The sub-steps, made again whenever the item changes (an AI breakdown, a tick, an edit). They
    // sit in a positioner, not right in the section's layout: a layout keeps the rows it lost until
    // its next pass, and a width change before that laid out the freed rows.
    Column {
        visible: section.item.subtasks.length > 0
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 12
        spacing: 8
        Repeater {
            model: section.item.subtasks
            delegate: RowLayout {
                id: step
                required property var modelData
                width: parent.width
                spacing: 8
                VeskPressable {
                    objectName: "stepToggle:" + step.modelData.id
                    text: step.modelData.title
                    accessibleRole: Accessible.CheckBox
                    accessibleCheckable: true
                    accessibleChecked: step.modelData.isDone === true
                    onClicked: section.list.toggleSubTask(section.item.id, step.modelData.id)
                    contentItem: SystemSymbol {
                        name: step.modelData.isDone ? "checkmark.square.fill" : "square"
                        size: 14
                        color: step.modelData.isDone ? VeskTheme.success : VeskTheme.textMuted
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    VeskText {
                        Layout.fillWidth: true
                        text: step.modelData.title
                        font.pixelSize: 12
                        font.strikeout: step.modelData.isDone
                        color: step.modelData.isDone ? VeskTheme.textMuted : VeskTheme.textPrimary
                        wrapMode: Text.Wrap
                    }
                    GlyphLine {
                        readonly property string target: section.dispatch
                            ? section.dispatch.subtaskTargetLabel(section.item.id, step.modelData.id) : ""
                        visible: target !== ""
                        glyph: "paperplane"
                        text: target
                        pixelSize: 10
                        color: VeskTheme.accent
                    }
                }
                VeskPressable {
                    objectName: "stepRemove:" + step.modelData.id
                    text: L10n.string("删除子步骤")
                    // Named with its step: each step of the task has one.
                    Accessible.name: L10n.format("删除子步骤：%@", [step.modelData.title])
                    onClicked: section.list.removeSubTask(section.item.id, step.modelData.id)
                    contentItem: SystemSymbol { name: "xmark"; size: 10; color: VeskTheme.textMuted }
                }
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 12
        spacing: 6
        VeskInlineTextField {
            id: stepField
            objectName: "subtaskField"
            Layout.fillWidth: true
            placeholderText: L10n.string("添加子步骤…")
            text: section.list.subtaskInputText
            font.pixelSize: 12
            onTextEdited: section.list.subtaskInputText = text
            onAccepted: section.list.submitSubtask(section.item.id)
        }
        VeskPressable {
            objectName: "subtaskSend"
            text: L10n.string("添加子步骤")
            onClicked: section.list.submitSubtask(section.item.id)
            contentItem: SystemSymbol { name: "arrow.up.circle.fill"; size: 16; color: VeskTheme.accent }
        }
    }
    // Delete at the left, the dispatch and run pills at the right; where the card is too narrow for
    // one line (the least window width) the pills go to a line of their own instead of being cut.
    // Chosen from the room the card gives the row, not from the row's own width: on two lines
    // nothing in the row fills it, so the row kept no more than its widest line and stayed on two.
    GridLayout {
        id: actions
        readonly property bool oneLine: section.width - Layout.leftMargin - Layout.rightMargin
                                        >= deleteButton.implicitWidth + columnSpacing + pills.implicitWidth
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 12
        columns: oneLine ? 3 : 1
        columnSpacing: 8
        rowSpacing: 8
        VeskPressable {
            id: deleteButton
            objectName: "deleteItem"
            text: L10n.string("删除")
            Accessible.name: L10n.format("删除：%@", [section.item.title || ""])
            leftPadding: 10
            rightPadding: 10
            topPadding: 5
            bottomPadding: 5
            onClicked: section.list.requestDelete(section.item.id)
            contentItem: Row {
                spacing: 4
                SystemSymbol { name: "trash"; size: 10; color: VeskTheme.danger }
                VeskText { text: deleteButton.text; font.pixelSize: 11; color: VeskTheme.danger }
            }
            background: Rectangle {
                radius: height / 2
                color: VeskTheme.withOpacity(VeskTheme.danger, 0.08)
            }
        }
        Item {
            visible: actions.oneLine
            Layout.fillWidth: true
            Layout.preferredHeight: 0
        }
        RowLayout {
            id: pills
            spacing: 8
            VeskPressable {
                id: decomposePill
                objectName: "decomposeItem"
                visible: section.decomposition !== null && !section.item.done
                         && !(section.dispatch && section.dispatch.isAgentLoopRunning)
                enabled: section.decomposition !== null && section.decomposition.decomposingItemId === ""
                text: L10n.string("AI 拆解")
                leftPadding: 10
                rightPadding: 10
                topPadding: 5
                bottomPadding: 5
                onClicked: section.decomposition.decomposeItem(section.item.id)
                contentItem: Row {
                    spacing: 4
                    BusyIndicator {
                        visible: section.decomposingThis
                        running: visible
                        width: 12; height: 12
                    }
                    SystemSymbol {
                        visible: !section.decomposingThis
                        name: "wand.and.stars"; size: 10; color: VeskTheme.textSecondary
                    }
                    VeskText { text: decomposePill.text; font.pixelSize: 11; font.weight: Font.DemiBold; color: VeskTheme.textSecondary }
                }
                background: Rectangle { radius: height / 2; color: VeskTheme.withOpacity(VeskTheme.textSecondary, 0.08) }
            }
            VeskPressable {
                id: dispatchPill
                objectName: "dispatchMenu"
                opensMenu: true
                visible: section.dispatch !== null && (section.revision, section.dispatch.canOfferDispatch(section.item.id))
                enabled: section.home && section.home.dispatchingItemIdText === ""
                text: L10n.string("派发")
                leftPadding: 12
                rightPadding: 12
                topPadding: 5
                bottomPadding: 5
                onClicked: {
                    section.choiceByKeyboard = dispatchPill.visualFocus
                    toolMenu.entries = section.dispatch.toolMenu(section.item.id)
                    toolMenu.open()
                }
                contentItem: Row {
                    spacing: 4
                    BusyIndicator {
                        visible: section.home && section.home.dispatchingItemIdText === section.item.id
                        running: visible
                        width: 12; height: 12
                    }
                    SystemSymbol {
                        visible: !(section.home && section.home.dispatchingItemIdText === section.item.id)
                        name: "paperplane.fill"; size: 10; color: VeskTheme.textSecondary
                    }
                    VeskText { text: dispatchPill.text; font.pixelSize: 11; font.weight: Font.DemiBold; color: VeskTheme.textSecondary }
                }
                background: Rectangle { radius: height / 2; color: VeskTheme.withOpacity(VeskTheme.textSecondary, 0.08) }
                VeskMenu {
                    id: toolMenu
                    objectName: "toolMenu"
                    title: L10n.string("派发")
                    property var entries: []
                    y: dispatchPill.height
                    Repeater {
                        model: toolMenu.entries
                        delegate: VeskMenu.Entry {
                            required property var modelData
                            objectName: "tool:" + modelData.target
                            text: modelData.text
                            onTriggered: {
                                section.choiceLeadsOn = true
                                section.dispatch.dispatchItem(section.item.id, modelData.target)
                            }
                        }
                    }
                }
            }
            VeskPressable {
                id: runPill
                objectName: "runItem"
                visible: section.dispatch !== null && !section.item.done && !section.dispatch.isAgentLoopRunning
                text: section.dispatch ? (section.revision, section.dispatch.runLabel(section.item.id)) : ""
                leftPadding: 12
                rightPadding: 12
                topPadding: 5
                bottomPadding: 5
                onClicked: section.dispatch.executeItem(section.item.id)
                contentItem: Row {
                    spacing: 4
                    SystemSymbol { name: "play.fill"; size: 10; color: VeskTheme.accent }
                    VeskText { text: runPill.text; font.pixelSize: 11; font.weight: Font.DemiBold; color: VeskTheme.accent }
                }
                background: Rectangle { radius: height / 2; color: VeskTheme.withOpacity(VeskTheme.accent, 0.12) }
            }
        }
    }
    // The delete's question, as the editor asks it.
    RowLayout {
        objectName: "deleteConfirmation"
        visible: section.list.deleteConfirmItemId === section.item.id
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        spacing: 8
        VeskText { Layout.fillWidth: true; text: section.list.deleteConfirmMessage; font.pixelSize: 11; color: VeskTheme.danger; wrapMode: Text.Wrap }
        VeskPressable {
            id: confirmDeleteButton
            objectName: "confirmDelete"
            text: L10n.string("删除")
            leftPadding: 12
            rightPadding: 12
            topPadding: 5
            bottomPadding: 5
            focusRadius: height / 2
            onClicked: section.list.confirmDelete()
            contentItem: VeskText { text: confirmDeleteButton.text; font.pixelSize: 11; font.weight: Font.DemiBold; color: "white" }
            background: Rectangle { radius: height / 2; color: VeskTheme.danger }
        }
        VeskOutlineCapsuleButton { compact: true; text: L10n.string("取消"); onClicked: section.list.cancelDelete() }
    }
    // The failure comes with the breakdown's late reply, and shows at once; gone, its room stays a
    // moment while the pointer rests.
    VeskNoticeRoom {
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        shown: section.decomposition !== null && section.decomposition.failureItemId !== ""
               && section.decomposition.failureItemId === section.item.id
        failure: true
        Loader {
            width: parent.width
            active: section.decomposition !== null
            sourceComponent: DecomposeFailureBanner { decomposition: section.decomposition; itemId: section.item.id }
        }
    }
    // What the last decomposition of this item was built from.
    GlyphLine {
        objectName: "decomposeNotice"
        visible: section.decomposition !== null && section.decomposition.noticeItemId === section.item.id
                 && section.decomposition.noticeText !== ""
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        glyph: "photo.on.rectangle.angled"
        text: section.decomposition ? section.decomposition.noticeText : ""
        color: VeskTheme.success
    }
    // The recall question of a dispatch of this item.
    ColumnLayout {
        id: recallBanner
        objectName: "recallBanner"
        readonly property var recall: section.dispatch && section.dispatch.recallItemId === section.item.id
            ? section.dispatch.recall : null
        visible: recall !== null
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        spacing: 8
        onVisibleChanged: {
            if (visible && section.choiceLeadsOn) {
                section.choiceLeadsOn = false
                recallPrimary.forceActiveFocus(section.choiceByKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason)
            }
        }
        VeskText { text: parent.recall ? parent.recall.header : ""; font.pixelSize: 11; font.weight: Font.DemiBold; color: VeskTheme.textSecondary; wrapMode: Text.Wrap; Layout.fillWidth: true }
        // Made again with each recall: in a positioner, as the sub-steps are.
        Column {
            visible: recallBanner.recall !== null && recallBanner.recall.rows.length > 0
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: recallBanner.recall ? recallBanner.recall.rows : []
                delegate: Column {
                    required property var modelData
                    spacing: 1
                    VeskText { text: modelData.title; font.pixelSize: 11; color: VeskTheme.textPrimary }
                    VeskText { text: modelData.subtitle; font.pixelSize: 10; color: VeskTheme.textSecondary }
                }
            }
        }
        RowLayout {
            spacing: 8
            VeskGoldCapsuleButton { id: recallPrimary; objectName: "recallPrimary"; compact: true; text: parent.parent.recall ? parent.parent.recall.primary : ""; onClicked: section.dispatch.answerRecall(true) }
            VeskOutlineCapsuleButton { objectName: "recallSecondary"; compact: true; text: parent.parent.recall ? parent.parent.recall.secondary : ""; onClicked: section.dispatch.answerRecall(false) }
            VeskMutedTextButton { objectName: "recallCancel"; text: L10n.string("取消"); onClicked: section.dispatch.cancelRecall() }
        }
    }
    // The dispatch path's notice, under the item it belongs to.
    GlyphLine {
        objectName: "dispatchNoticeBanner"
        visible: section.home !== null && section.home.dispatchNoticeItemId === section.item.id && section.home.dispatchNoticeText !== ""
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        glyph: section.home && section.home.dispatchNoticeIsError ? "exclamationmark.triangle.fill" : "paperplane.fill"
        text: section.home ? section.home.dispatchNoticeText : ""
        color: section.home && section.home.dispatchNoticeIsError ? VeskTheme.danger : VeskTheme.success
    }
    // How the automation loop's last run for the item went, where "执行" started it.
    AgentLoopLastRun {
        panel: section.home ? section.home.automationPanel : null
        itemId: section.item.id
    }
    ExecutionHistoryBanner {
        Layout.fillWidth: true
        dispatch: section.dispatch
        itemId: section.item.id
        banner: section.dispatch ? (section.revision, section.dispatch.historyBanner(section.item.id)) : ({})
    }
    // The card's bottom inset, whichever of the parts above is the last one shown.
    Item { Layout.preferredHeight: 4 }
}
