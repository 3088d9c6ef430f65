import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// The task dispatch history: with no run at all its empty state; otherwise the tabs and runs on
// the left and, on the right, the selected run live or its result, above its audit card. Narrower
// than the two columns need (the main window at its default and least sizes), one of them at a
// time: the selected run with a way back to the list, or the list. The delete confirmation and any
// export problem open over it.
Rectangle {
    id: view
    required property var model
    required property var router
    // The runs' least column, the hairline and the selected run's least pane side by side.
    readonly property bool stacked: width < 240 + 1 + 496
    // Stacked: whether the list shows instead of the selected run. A row shows its run, the way
    // back shows the list again; with no run selected the list is all there is.
    property bool listShown: false
    readonly property bool runShown: !stacked || (!listShown && view.model.selectedRun.id !== undefined)
    color: VeskTheme.windowBg

    function stateColor(name) {
        return name === "success" ? VeskTheme.success : name === "danger" ? VeskTheme.danger
             : name === "warning" ? VeskTheme.warning : VeskTheme.accent
    }

    // One entry of the audit card: an icon tile, a title over a subtitle (both wrap in a narrow
    // pane), a chevron.
    component AuditEntry: VeskPressable {
        id: entry
        property string glyph
        property string subtitle
        Layout.fillWidth: true
        leftPadding: 12; rightPadding: 12; topPadding: 10; bottomPadding: 10
        background: Rectangle {
            radius: 8
            color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.45)
            border.width: 1
            border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.45)
        }
        contentItem: RowLayout {
            spacing: 12
            Rectangle {
                implicitWidth: 32; implicitHeight: 32; radius: 7
                color: VeskTheme.withOpacity(VeskTheme.accent, 0.12)
                SystemSymbol { anchors.centerIn: parent; name: entry.glyph; size: 13.5; color: VeskTheme.accent }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                VeskText {
                    Layout.fillWidth: true
                    text: entry.text
                    font.pixelSize: 13; font.weight: Font.DemiBold; color: VeskTheme.textPrimary
                    wrapMode: Text.Wrap
                }
                VeskText {
                    Layout.fillWidth: true
                    text: entry.subtitle
                    font.pixelSize: 12
                    color: VeskTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
            SystemSymbol { name: "chevron.right"; size: 11; color: VeskTheme.textMuted }
        }
    }

    Component.onCompleted: view.model.shown = true
    Component.onDestruction: view.model.shown = false

    ExecutionHistoryEmptyState {
        anchors.fill: parent
        visible: !view.model.hasRuns
        router: view.router
    }

    // The runs and the selected run, made only once there is a run: with none, the empty state
    // above is all the page shows.
    Loader {
        anchors.fill: parent
        active: view.model.hasRuns
        sourceComponent: RowLayout {
            spacing: 0

            // --- Runs ---
            // Side by side, the runs give way down to their least width before the selected run
            // does; below both least widths the page stacks (see stacked) rather than lay the run's
            // cards out past its right edge. The runs' width is worked out here: the row would
            // keep the column at its preferred width and push the run's pane out of the window.
            ColumnLayout {
                objectName: "runsColumn"
                visible: !view.stacked || !view.runShown
                Layout.preferredWidth: view.stacked ? -1 : Math.max(240, Math.min(392, view.width - 1 - 496))
                Layout.minimumWidth: view.stacked ? 0 : 240
                Layout.maximumWidth: view.stacked ? Number.POSITIVE_INFINITY : 392
                Layout.fillWidth: view.stacked
                Layout.fillHeight: true
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.topMargin: 14
                    Layout.bottomMargin: 10
                    spacing: 8
                    VeskText { objectName: "runsTitle"; text: L10n.string("任务分派"); font.pixelSize: 16; font.bold: true; color: VeskTheme.textPrimary }
                    // Every run of the store, whichever tab is open.
                    Rectangle {
                        objectName: "runTotal"
                        implicitWidth: totalText.implicitWidth + 12
                        implicitHeight: totalText.implicitHeight + 3
                        radius: height / 2
                        color: VeskTheme.cardBg
                        VeskText {
                            id: totalText
                            anchors.centerIn: parent
                            text: L10n.format("%lld", [view.model.totalCount])
                            font.pixelSize: 11; font.weight: Font.DemiBold
                            color: VeskTheme.textSecondary
                        }
                    }
                    Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
                    VeskPressable {
                        id: exportButton
                        objectName: "exportMenu"
                        opensMenu: true
                        text: L10n.string("导出执行记录")
                        implicitWidth: 28
                        implicitHeight: 26
                        onClicked: exportMenu.popup(exportButton, 0, exportButton.height)
                        background: Rectangle { radius: 6; color: VeskTheme.cardBg }
                        contentItem: Item {
                            SystemSymbol { anchors.centerIn: parent; name: "square.and.arrow.up"; size: 12; color: VeskTheme.textSecondary }
                        }
                        Menu {
                            id: exportMenu
                            // A menu: a press beside it chooses none of its entries.
                            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                            PopupAccessibleName {
                                popup: exportMenu
                                name: L10n.string("导出执行记录")
                            }
                            MenuItem {
                                objectName: "exportRuns"
                                text: L10n.string("导出执行记录")
                                enabled: view.model.rowList.count > 0
                                onTriggered: view.model.exportRuns()
                            }
                        }
                    }
                }
                Flow {
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    spacing: 4
                    Repeater {
                        model: view.model.tabList
                        VeskSegment {
                            id: tab
                            required property var modelData
                            selected: modelData.selected === true
                            objectName: "runTab:" + modelData.raw
                            accessibleRole: Accessible.PageTab
                            text: modelData.title
                            leftPadding: 10; rightPadding: 10; topPadding: 5; bottomPadding: 5
                            // A tab shows its runs: one column at a time, choosing it keeps the
                            // list on screen, though it also selects the tab's first run.
                            onClicked: { view.listShown = true; view.model.selectTab(modelData.raw) }
                            background: Rectangle { radius: 8; color: tab.modelData.selected ? VeskTheme.selectedBg : "transparent" }
                            contentItem: RowLayout {
                                spacing: 4
                                VeskText { text: tab.modelData.title; font.pixelSize: 12; color: tab.modelData.selected ? VeskTheme.textPrimary : VeskTheme.textSecondary }
                                VeskText {
                                    visible: tab.modelData.count > 0
                                    text: tab.modelData.count
                                    font.pixelSize: 10; font.weight: Font.DemiBold
                                    color: tab.modelData.selected ? VeskTheme.accent : VeskTheme.textMuted
                                }
                            }
                        }
                    }
                }
                Rectangle { Layout.fillWidth: true; Layout.topMargin: 10; implicitHeight: 1; color: VeskTheme.separator }
                ListView {
                    objectName: "runList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: view.model.rowList
                    spacing: 8
                    leftMargin: 12
                    rightMargin: 12
                    topMargin: 12
                    bottomMargin: 12
                    // The last run deleted, scrolled to the end, moves none of the runs above.
                    VeskKeepRowsInPlace {}
                    delegate: VeskPressable {
                        id: runRow
                        required property var modelData
                        readonly property color tint: view.stateColor(modelData.color)
                        objectName: "run:" + modelData.id
                        width: ListView.view.width - 24
                        text: modelData.headline
                        leftPadding: 12; rightPadding: 12; topPadding: 10; bottomPadding: 10
                        onClicked: { view.listShown = false; view.model.selectRun(modelData.id) }
                        background: Rectangle {
                            radius: 12
                            color: runRow.modelData.selected ? VeskTheme.withOpacity(VeskTheme.accent, 0.12) : VeskTheme.cardBg
                            border.width: 1
                            border.color: runRow.modelData.selected ? VeskTheme.withOpacity(VeskTheme.accent, 0.45)
                                                                    : VeskTheme.withOpacity(VeskTheme.separator, 0.55)
                        }
                        contentItem: ColumnLayout {
                            spacing: 8
                            RowLayout {
                                spacing: 8
                                Rectangle {
                                    objectName: "runDot"
                                    Layout.alignment: Qt.AlignTop
                                    Layout.topMargin: 5
                                    implicitWidth: 7; implicitHeight: 7; radius: 3.5
                                    color: runRow.tint
                                }
                                VeskText {
                                    Layout.fillWidth: true
                                    text: runRow.modelData.headline
                                    font.pixelSize: 14; font.weight: Font.DemiBold
                                    color: VeskTheme.textPrimary
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                            }
                            // Badge, status and time on one line while the status fits whole beside
                            // the time; in a narrower column the time drops below, at the line's end,
                            // so the status is never cut to its icon.
                            GridLayout {
                                id: runFacts
                                readonly property bool timeBeside: runRow.availableWidth - 15
                                    >= toolBadge.implicitWidth + statusRow.implicitWidth + 4 + timeText.implicitWidth + 2 * columnSpacing
                                Layout.leftMargin: 15
                                Layout.fillWidth: true
                                columnSpacing: 10
                                rowSpacing: 4
                                Rectangle {
                                    id: toolBadge
                                    Layout.row: 0; Layout.column: 0
                                    implicitWidth: 64
                                    implicitHeight: toolText.implicitHeight + 5
                                    radius: 4
                                    color: runRow.modelData.selected ? VeskTheme.withOpacity(VeskTheme.windowBg, 0.55) : VeskTheme.cardHoverBg
                                    VeskText {
                                        id: toolText
                                        anchors.centerIn: parent
                                        width: parent.width - 6
                                        horizontalAlignment: Text.AlignHCenter
                                        text: runRow.modelData.target
                                        font.pixelSize: 11; font.weight: Font.Medium
                                        fontSizeMode: Text.HorizontalFit
                                        minimumPixelSize: 9
                                        elide: Text.ElideRight
                                        color: VeskTheme.textSecondary
                                    }
                                }
                                RowLayout {
                                    id: statusRow
                                    objectName: "runStatus"
                                    Layout.row: 0; Layout.column: 1
                                    Layout.fillWidth: true
                                    spacing: 4
                                    SystemSymbol { name: runRow.modelData.icon; size: 10.5; color: runRow.tint; Layout.preferredWidth: 13 }
                                    VeskText {
                                        objectName: "runStatusText"
                                        Layout.fillWidth: true
                                        text: runRow.modelData.status
                                        font.pixelSize: 12; font.weight: Font.Medium
                                        color: runRow.tint
                                        elide: Text.ElideRight
                                    }
                                }
                                VeskText {
                                    id: timeText
                                    objectName: "runTime"
                                    Layout.row: runFacts.timeBeside ? 0 : 1
                                    Layout.column: runFacts.timeBeside ? 2 : 0
                                    Layout.columnSpan: runFacts.timeBeside ? 1 : 2
                                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                                    text: runRow.modelData.updated
                                    font.pixelSize: 11
                                    color: VeskTheme.textMuted
                                }
                            }
                        }
                        TapHandler { acceptedButtons: Qt.RightButton; onTapped: runMenu.popup(runRow) }
                        Keys.onMenuPressed: runMenu.popup(runRow)
                        Keys.onDeletePressed: view.model.requestDelete(runRow.modelData.id)
                        Menu {
                            id: runMenu
                            // A menu: a press beside it chooses none of its entries.
                            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                            // Named by its run, as the row reads.
                            PopupAccessibleName {
                                popup: runMenu
                                name: runRow.modelData.headline
                            }
                            MenuItem {
                                objectName: "markCompleted"
                                visible: runRow.modelData.canMarkCompleted
                                height: visible ? implicitHeight : 0
                                text: L10n.string("标记为已完成")
                                onTriggered: view.model.markCompleted(runRow.modelData.id)
                            }
                            MenuItem {
                                text: L10n.string("删除 Vesk 记录")
                                onTriggered: view.model.requestDelete(runRow.modelData.id)
                            }
                        }
                    }
                    ColumnLayout {
                        objectName: "emptyTab"
                        anchors.centerIn: parent
                        width: parent.width - 40
                        visible: view.model.rowList.count === 0
                        spacing: 8
                        SystemSymbol { Layout.alignment: Qt.AlignHCenter; name: "checkmark.circle"; size: 24; color: VeskTheme.textMuted }
                        VeskText {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: L10n.format("当前「%@」标签下没有记录", [view.model.tabTitle])
                            font.pixelSize: 13; font.weight: Font.Medium
                            color: VeskTheme.textSecondary
                        }
                        VeskText {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: L10n.string("可切换上方状态标签查看其他分类下的任务。")
                            font.pixelSize: 12
                            color: VeskTheme.textMuted
                        }
                    }
                }
            }
            Rectangle { visible: !view.stacked; Layout.fillHeight: true; implicitWidth: 1; color: VeskTheme.separator }

            // --- Selected run ---
            Item {
                objectName: "selectedRunPane"
                visible: view.runShown
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: view.stacked ? 0 : 496

                EmptyStateView {
                    objectName: "runPlaceholder"
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 48, 420)
                    visible: view.model.selectedRun.id === undefined
                    icon: "arrow.left.circle"
                    title: L10n.string("选择一条记录")
                    subtitle: L10n.string("左列点一条执行记录，这里会展开它的完成清单、失败重试、可撤销倒计时与审计入口。")
                }

                VeskScrollView {
                    id: detailScroll
                    anchors.fill: parent
                    visible: view.model.selectedRun.id !== undefined
                    contentWidth: availableWidth
                    ColumnLayout {
                        // Narrow, the run keeps more of the width for its cards.
                        readonly property int margin: view.stacked ? 16 : 24
                        x: margin
                        y: view.stacked ? 12 : 24
                        width: Math.min(detailScroll.availableWidth - 2 * margin, 740)
                        spacing: 16
                        VeskPressable {
                            id: backToRuns
                            objectName: "backToRuns"
                            visible: view.stacked
                            Layout.maximumWidth: parent.width
                            text: L10n.string("任务分派")
                            focusRadius: 8
                            leftPadding: 6; rightPadding: 10; topPadding: 4; bottomPadding: 4
                            onClicked: view.listShown = true
                            background: Rectangle { radius: 8; color: backToRuns.hovered ? VeskTheme.hoverBg : "transparent" }
                            contentItem: RowLayout {
                                spacing: 6
                                SystemSymbol { name: "chevron.left"; size: 12; color: VeskTheme.accent }
                                VeskText {
                                    Layout.fillWidth: true
                                    text: backToRuns.text
                                    font.pixelSize: 13; font.weight: Font.DemiBold
                                    color: VeskTheme.accent
                                    elide: Text.ElideRight
                                }
                            }
                        }
                        // A run under way shows live; once it has ended, its result.
                        ExecutionInProgressView {
                            objectName: "liveRunView"
                            visible: view.model.selectedRun.terminal === false
                            Layout.fillWidth: true
                            model: view.model.live
                        }
                        ExecutionResultView {
                            objectName: "resultRunView"
                            visible: view.model.selectedRun.terminal === true
                            Layout.fillWidth: true
                            model: view.model.result
                        }

                        // --- Audit and provenance ---
                        Rectangle {
                            objectName: "auditCard"
                            Layout.fillWidth: true
                            Layout.bottomMargin: 24
                            implicitHeight: audit.implicitHeight + 32
                            radius: 12
                            color: VeskTheme.cardBg
                            border.width: 1
                            border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.6)
                            ColumnLayout {
                                id: audit
                                x: 16; y: 16
                                width: parent.width - 32
                                spacing: 10
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 6
                                    SystemSymbol { name: "shield.lefthalf.filled"; size: 12.5; color: VeskTheme.accent }
                                    VeskText {
                                        objectName: "auditTitle"
                                        Layout.fillWidth: true
                                        text: L10n.string("审计与溯源")
                                        font.pixelSize: 14; font.weight: Font.DemiBold; color: VeskTheme.textPrimary
                                        elide: Text.ElideRight
                                    }
                                    VeskPressable {
                                        id: deleteRecord
                                        objectName: "auditDelete"
                                        text: L10n.string("删除 Vesk 记录")
                                        leftPadding: 10; rightPadding: 10; topPadding: 5; bottomPadding: 5
                                        onClicked: view.model.requestDelete(view.model.selectedRun.id)
                                        background: Rectangle { radius: 6; color: VeskTheme.withOpacity(VeskTheme.danger, 0.08) }
                                        contentItem: RowLayout {
                                            spacing: 4
                                            SystemSymbol { name: "trash"; size: 11; color: VeskTheme.withOpacity(VeskTheme.danger, 0.9) }
                                            VeskText { text: deleteRecord.text; font.pixelSize: 12; font.weight: Font.Medium; color: VeskTheme.withOpacity(VeskTheme.danger, 0.9) }
                                        }
                                    }
                                }
                                AuditEntry {
                                    objectName: "openAudit"
                                    text: L10n.string("分发前核对过什么")
                                    glyph: "list.clipboard"
                                    subtitle: L10n.string("查看派发时的执行目标、步骤清单、风险确认与完整正文快照")
                                    onClicked: view.model.openAudit(view.model.selectedRun.id)
                                }
                                AuditEntry {
                                    objectName: "openConversation"
                                    visible: !!view.model.selectedRun.conversationId
                                    text: L10n.string("回到当时的对话")
                                    glyph: "bubble.left.and.text.bubble.right"
                                    subtitle: L10n.string("跳转到发起本次任务分派的原始对话上下文")
                                    onClicked: view.model.openConversation(view.model.selectedRun.id)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    AuditVerificationSheet {
        objectName: "auditSheet"
        model: view.model
        anchors.centerIn: parent
        width: Math.max(Math.min(view.width - 40, 800), Math.min(760, view.width - 40))
        height: Math.min(view.height - 40, 720)
    }

    Dialog {
        objectName: "runDeleteAlert"
        modal: true
        // It has the keys while open: Escape closes it, never what is behind it.
        focus: true
        closePolicy: Popup.CloseOnEscape
        // The page dims under it: a press there closes nothing.
        Overlay.modal: Rectangle { color: VeskTheme.withOpacity("black", 0.18) }
        anchors.centerIn: parent
        width: Math.min(view.width - 80, 420)
        title: L10n.string("删除这条 Vesk 执行记录？")
        visible: view.model.pendingDeleteId !== ""
        onRejected: view.model.cancelDelete()
        VeskLabel { width: Math.min(view.width - 120, 380); text: L10n.string("只删除 Vesk 本地记录，不会修改目标工具中的原始会话。"); wrapMode: Text.Wrap }
        footer: DialogButtonBox {
            Button { text: L10n.string("取消"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { objectName: "runDeleteConfirm"; text: L10n.string("删除"); DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: view.model.confirmDelete() }
        }
    }
    Dialog {
        id: runProblemAlert
        objectName: "runProblemAlert"
        // Read out by what went wrong: it has no title of its own.
        PopupAccessibleName { popup: runProblemAlert; name: view.model.problem }
        modal: true
        // It has the keys while open: Escape closes it, never what is behind it.
        focus: true
        closePolicy: Popup.CloseOnEscape
        // The page dims under it: a press there closes nothing.
        Overlay.modal: Rectangle { color: VeskTheme.withOpacity("black", 0.18) }
        anchors.centerIn: parent
        width: Math.min(view.width - 80, 460)
        visible: view.model.problem !== ""
        onClosed: view.model.dismissProblem()
        VeskLabel { width: Math.min(view.width - 120, 420); text: view.model.problem; wrapMode: Text.Wrap }
        footer: DialogButtonBox {
            Button { text: L10n.string("好"); DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
    }
}
