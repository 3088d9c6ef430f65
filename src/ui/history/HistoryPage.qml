import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// The history page: the sub-module tabs (task dispatch, recording analysis) and, for the recording
// analysis, the overview bar, the filter bar and the day groups of work-period cards; the delete
// confirmation and any deletion problem open over it.
Rectangle {
    id: page
    required property var model
    readonly property bool recordingTab: page.model.showingRecordings
    // Whether the recordings were ever shown: they are made then, not before.
    property bool recordingsMade: recordingTab
    onRecordingTabChanged: if (recordingTab) recordingsMade = true
    color: VeskTheme.windowBg

    component TabButton: VeskSegment {
        id: tab
        property string symbol
        property string label
        accessibleRole: Accessible.PageTab
        focusRadius: 8
        text: L10n.string(label)
        contentItem: RowLayout {
            spacing: 6
            SystemSymbol { name: tab.symbol; size: 12; color: tab.selected ? VeskTheme.textPrimary : VeskTheme.textSecondary }
            VeskText {
                text: tab.text
                font.pixelSize: 13
                font.weight: tab.selected ? Font.DemiBold : Font.Normal
                color: tab.selected ? VeskTheme.textPrimary : VeskTheme.textSecondary
            }
        }
        leftPadding: 14; rightPadding: 14; topPadding: 6; bottomPadding: 6
        background: Rectangle {
            radius: 8
            color: tab.selected ? VeskTheme.selectedBg : "transparent"
            border.width: tab.selected ? 1 : 0
            border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.2)
        }
    }

    component PillButton: VeskSegment {
        id: pill
        property string raw
        property string title
        property string kind
        selected: kind.startsWith("selected")
        focusRadius: 12
        text: title
        contentItem: UIPill { title: pill.title; kind: pill.kind }
    }

    component CapsuleButton: VeskPressable {
        id: capsule
        property color tint: VeskTheme.accent
        property string symbol
        focusRadius: height / 2
        leftPadding: 10; rightPadding: 10; topPadding: 4; bottomPadding: 4
        contentItem: RowLayout {
            spacing: 5
            SystemSymbol { visible: capsule.symbol !== ""; name: capsule.symbol; size: 11; color: capsule.tint }
            VeskText { text: capsule.text; font.pixelSize: 11; font.weight: Font.DemiBold; color: capsule.tint }
        }
        background: Rectangle {
            radius: height / 2
            color: VeskTheme.withOpacity(capsule.tint, 0.13)
            opacity: capsule.enabled ? 1 : 0.5
        }
    }

    // The width a row of the flow's visible children takes side by side, whatever lines the flow
    // now breaks them into.
    function oneLineWidth(flow) {
        let width = 0
        let count = 0
        for (let i = 0; i < flow.children.length; ++i) {
            const child = flow.children[i]
            if (child.visible && child.implicitWidth > 0) {
                width += child.implicitWidth
                ++count
            }
        }
        return width + Math.max(0, count - 1) * flow.spacing
    }

    component StatBlock: ColumnLayout {
        property string value
        property string label
        property color tint: VeskTheme.textPrimary
        spacing: 2
        VeskText { text: parent.value; font.pixelSize: 20; font.weight: Font.DemiBold; color: parent.tint }
        VeskText { text: L10n.string(parent.label); font.pixelSize: 10; color: VeskTheme.textMuted }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // --- Sub-module tabs ---
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: tabRow.implicitHeight + 20
            color: VeskTheme.withOpacity(VeskTheme.cardBg, 0.85)
            // The pill beside the tabs where it fits, else on a line of its own under them.
            GridLayout {
                id: tabRow
                readonly property bool pillBeside: width >= tabsBox.implicitWidth + columnSpacing * 2 + subjectPill.implicitWidth
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                columns: pillBeside ? 3 : 1
                columnSpacing: 12
                rowSpacing: 8
                Rectangle {
                    id: tabsBox
                    implicitWidth: tabs.implicitWidth + 4
                    implicitHeight: tabs.implicitHeight + 4
                    radius: 12
                    color: VeskTheme.cardBg
                    RowLayout {
                        id: tabs
                        anchors.centerIn: parent
                        spacing: 2
                        TabButton {
                            objectName: "tab:taskDispatch"
                            symbol: "arrow.up.right.square"
                            label: "任务分派"
                            selected: !page.recordingTab
                            onClicked: page.model.showingRecordings = false
                        }
                        TabButton {
                            objectName: "tab:recordingAnalysis"
                            symbol: "video"
                            label: "录屏分析"
                            selected: page.recordingTab
                            onClicked: page.model.showingRecordings = true
                        }
                    }
                }
                Item { Layout.fillWidth: true; visible: tabRow.pillBeside }
                ContextPill {
                    id: subjectPill
                    objectName: "subjectPill"
                    maximumWidth: tabRow.width
                    icon: page.recordingTab ? "clock.arrow.circlepath" : "arrow.up.right.square"
                    text: page.recordingTab ? "工作时段感知" : "外部工具派发"
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: VeskTheme.separator }

        // --- Task dispatch ---
        Loader {
            id: executionsLoader
            objectName: "executions"
            active: !page.recordingTab
            visible: active
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: page.model.executions ? executionsView : executionsEmpty
        }
        Component {
            id: executionsView
            ExecutionHistoryView { model: page.model.executions; router: page.model.router }
        }
        Component {
            id: executionsEmpty
            ExecutionHistoryEmptyState { objectName: "executionsEmpty"; router: page.model.router }
        }

        // --- Recording analysis ---
        // A year of recordings holds hundreds of work periods: the cards are made only as they
        // scroll into view, and the list keeps its reading position when the cards change.
        // Made when first shown, then kept with its reading position while the other tab shows.
        Loader {
            objectName: "recordings"
            visible: page.recordingTab
            active: page.recordingsMade
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: Rectangle {
                gradient: Gradient {
                    orientation: Gradient.Vertical
                    GradientStop { position: 0; color: VeskTheme.withOpacity(VeskTheme.accent, 0.06) }
                    GradientStop { position: 0.5; color: VeskTheme.withOpacity(VeskTheme.analysis, 0.05) }
                    GradientStop { position: 1; color: VeskTheme.windowBg }
                }

                ListView {
                    id: scroller
                    objectName: "recordingScroll"
                    anchors.fill: parent
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }
                    // The last recording deleted, scrolled to the end, moves none of the cards above.
                    VeskKeepRowsInPlace {}
                    readonly property real columnWidth: Math.max(Math.min(width, 1200) - 64, 0)
                    readonly property real columnX: Math.max(0, (width - columnWidth) / 2)
                    // Rows change in place (a card whose titles arrive redraws alone); the rows
                    // a filter adds or drops are inserted and removed, so the view keeps its place.
                    model: page.model.rowList
                    spacing: 8
                    // No current row: a list that gets rows back would give its first row the
                    // focus, out of the search field in its header while the user types.
                    currentIndex: -1

                    header: Item {
                        width: scroller.width
                        implicitHeight: column.implicitHeight + 32 + 24
                        height: implicitHeight
                        ColumnLayout {
                            id: column
                            x: scroller.columnX
                            y: 32
                            width: scroller.columnWidth
                            spacing: 24

                            // Overview bar
                            UICard {
                                objectName: "overviewBar"
                                Layout.fillWidth: true
                                ColumnLayout {
                                    id: overviewColumn
                                    spacing: 12
                                    // The figures, and the batch action at their right where both
                                    // fit on a line, else under them.
                                    Flow {
                                        id: statsRow
                                        Layout.fillWidth: true
                                        spacing: 16
                                        RowLayout {
                                            id: figures
                                            spacing: 16
                                            StatBlock { value: page.model.overview.duration; label: "记录时长" }
                                            StatBlock { value: String(page.model.overview.periodCount); label: "工作时段" }
                                            StatBlock {
                                                visible: page.model.overview.waitingCount > 0
                                                value: String(page.model.overview.waitingCount)
                                                label: "待分析"
                                                tint: VeskTheme.warning
                                            }
                                        }
                                        // Takes the room between the two on one line; none when the
                                        // action goes under the figures.
                                        Item {
                                            readonly property real room: statsRow.width - figures.implicitWidth - statsActions.implicitWidth
                                                                         - 2 * statsRow.spacing - 1
                                            visible: statsActions.visible && room > 0
                                            width: Math.max(0, room)
                                            height: 1
                                        }
                                        RowLayout {
                                            id: statsActions
                                            visible: page.model.batchRunning || page.model.overview.waitingCount > 0
                                            height: figures.implicitHeight
                                            spacing: 10
                                            RowLayout {
                                                visible: page.model.batchRunning
                                                spacing: 6
                                                BusyIndicator { running: page.model.batchRunning; implicitWidth: 16; implicitHeight: 16 }
                                                VeskText {
                                                    objectName: "batchProgress"
                                                    text: page.model.overview.progress
                                                    font.pixelSize: 12
                                                    color: VeskTheme.textSecondary
                                                }
                                            }
                                            CapsuleButton {
                                                objectName: "batchButton"
                                                visible: !page.model.batchRunning && page.model.overview.waitingCount > 0
                                                symbol: "wand.and.stars"
                                                text: L10n.format("批量分析 %lld 段", [page.model.overview.waitingCount])
                                                onClicked: page.model.analyzeWaiting()
                                            }
                                        }
                                    }
                                    // The themes wrap onto further lines rather than widen the card.
                                    Flow {
                                        visible: page.model.overview.themes.length > 0
                                        Layout.fillWidth: true
                                        spacing: 6
                                        VeskText { text: L10n.string("主要在"); font.pixelSize: 12; color: VeskTheme.textMuted; height: 22; verticalAlignment: Text.AlignVCenter }
                                        Repeater {
                                            model: page.model.overview.themes
                                            Rectangle {
                                                required property string modelData
                                                implicitWidth: Math.min(chip.implicitWidth + 16, 240)
                                                implicitHeight: chip.implicitHeight + 6
                                                radius: height / 2
                                                color: VeskTheme.pillSubtleFill
                                                VeskText {
                                                    id: chip
                                                    anchors.centerIn: parent
                                                    width: Math.min(implicitWidth, 224)
                                                    text: parent.modelData
                                                    font.pixelSize: 12
                                                    elide: Text.ElideRight
                                                    color: VeskTheme.textSecondary
                                                }
                                            }
                                        }
                                    }
                                }
                            }

                            // Filter bar
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 12
                                // The range and the status filters on one line where they fit,
                                // else one under the other; each wraps its pills onto further
                                // lines rather than widen the page.
                                GridLayout {
                                    id: filterRow
                                    Layout.fillWidth: true
                                    readonly property bool oneLine: width >= page.oneLineWidth(rangeFlow) + page.oneLineWidth(statusFlow) + columnSpacing
                                    columns: oneLine ? 2 : 1
                                    columnSpacing: 16
                                    rowSpacing: 8
                                    Flow {
                                        id: rangeFlow
                                        Layout.fillWidth: true
                                        spacing: 8
                                        Rectangle {
                                            objectName: "rangeDisplay"
                                            implicitWidth: rangeRow.implicitWidth + 24
                                            implicitHeight: rangeRow.implicitHeight + 14
                                            radius: height / 2
                                            color: VeskTheme.cardBg
                                            border.width: 1
                                            border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.5)
                                            RowLayout {
                                                id: rangeRow
                                                anchors.centerIn: parent
                                                spacing: 8
                                                VeskText { text: page.model.rangeDays.first; font.pixelSize: 12; color: VeskTheme.textPrimary }
                                                SystemSymbol { name: "arrow.right"; size: 10; color: VeskTheme.textSecondary }
                                                VeskText { text: page.model.rangeDays.last; font.pixelSize: 12; color: VeskTheme.textPrimary }
                                            }
                                        }
                                        Repeater {
                                            model: page.model.rangePills
                                            PillButton {
                                                required property var modelData
                                                objectName: "range:" + modelData.raw
                                                raw: modelData.raw
                                                title: modelData.title
                                                kind: modelData.kind
                                                onClicked: page.model.rangeFilter = modelData.raw
                                            }
                                        }
                                    }
                                    Flow {
                                        id: statusFlow
                                        Layout.fillWidth: !filterRow.oneLine
                                        Layout.preferredWidth: filterRow.oneLine ? page.oneLineWidth(statusFlow) : -1
                                        Layout.alignment: Qt.AlignRight | Qt.AlignTop
                                        spacing: 8
                                        Repeater {
                                            model: page.model.statusPills
                                            PillButton {
                                                required property var modelData
                                                objectName: "status:" + modelData.raw
                                                raw: modelData.raw
                                                title: modelData.title
                                                kind: modelData.kind
                                                onClicked: page.model.statusFilter = modelData.raw
                                            }
                                        }
                                    }
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 12
                                    Rectangle {
                                        Layout.fillWidth: true
                                        Layout.preferredWidth: 320
                                        Layout.maximumWidth: 320
                                        implicitHeight: searchRow.implicitHeight + 16
                                        radius: 12
                                        color: VeskTheme.cardBg
                                        border.width: 1
                                        border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.5)
                                        RowLayout {
                                            id: searchRow
                                            anchors.fill: parent
                                            anchors.leftMargin: 12
                                            anchors.rightMargin: 12
                                            spacing: 8
                                            SystemSymbol { name: "magnifyingglass"; size: 12; color: VeskTheme.textSecondary }
                                            VeskInlineTextField {
                                                objectName: "searchField"
                                                Layout.fillWidth: true
                                                placeholderText: L10n.string("搜索做过的事、任务或时间")
                                                background: null
                                                padding: 0
                                                leftPadding: 0
                                                rightPadding: 0
                                                topPadding: 0
                                                bottomPadding: 0
                                                font.pixelSize: 13
                                                color: VeskTheme.textPrimary
                                                text: page.model.searchText
                                                onTextEdited: page.model.searchText = text
                                            }
                                        }
                                    }
                                    Item { Layout.fillWidth: true }
                                    VeskText {
                                        objectName: "countLine"
                                        text: L10n.format("%@ · %lld 个时段", [(page.model.rangePills.find(p => p.raw === page.model.rangeFilter) || {}).title || "", page.model.periodCount])
                                        font.pixelSize: 12
                                        color: VeskTheme.textSecondary
                                    }
                                }
                            }

                            // What the last "open folder" did.
                            VeskNoticeBanner {
                                objectName: "folderNotice"
                                Layout.fillWidth: true
                                text: page.model.folderNotice
                                isError: page.model.folderNoticeIsError
                                onDismissed: page.model.dismissFolderNotice()
                            }

                            EmptyStateView {
                                objectName: "emptyNoSessions"
                                visible: page.model.emptyState === "noSessions"
                                Layout.fillWidth: true
                                icon: "clock.arrow.circlepath"
                                title: "暂无录制会话"
                                subtitle: "开始你的第一次录制，Vesk 将自动分析你的工作流"
                            }
                            EmptyStateView {
                                objectName: "emptyNoMatch"
                                visible: page.model.emptyState === "noMatch"
                                Layout.fillWidth: true
                                icon: "line.3.horizontal.decrease.circle"
                                title: "没有匹配的记录"
                                subtitle: "试试切换状态筛选，或清空搜索关键词"
                            }
                        }
                    }

                    delegate: Item {
                        id: rowItem
                        required property int index
                        required property var modelData
                        readonly property var row: modelData || ({})
                        width: scroller.width
                        implicitHeight: loader.item ? loader.item.implicitHeight + loader.y : 0
                        height: implicitHeight
                        Loader {
                            id: loader
                            x: scroller.columnX
                            y: rowItem.row.kind === "day" && rowItem.index > 0 ? 16 : 0
                            width: scroller.columnWidth
                            sourceComponent: rowItem.row.kind === "day" ? dayTitle : rowItem.row.kind === "period" ? periodCard : null
                        }
                        Component {
                            id: dayTitle
                            SectionTitle { title: rowItem.row.title || "" }
                        }
                        Component {
                            id: periodCard
                            HistoryPeriodCard { modelData: rowItem.row.period || ({}); pageModel: page.model }
                        }
                    }
                    footer: Item { width: scroller.width; height: 24 }
                }
            }
        }
    }

    VeskConfirmDialog {
        objectName: "deleteAlert"
        title: L10n.string("确定要删除此录制吗？")
        message: L10n.string("删除后无法恢复。")
        confirmText: L10n.string("删除")
        confirmObjectName: "deleteConfirm"
        destructive: true
        visible: page.model.pendingDeleteId !== ""
        onDismissed: page.model.cancelDelete()
        onConfirmed: page.model.confirmDelete()
    }
    Dialog {
        objectName: "deleteProblemAlert"
        modal: true
        // It has the keys while open: Escape closes it, never what is behind it.
        focus: true
        closePolicy: Popup.CloseOnEscape
        // The page dims under it: a press there closes nothing.
        Overlay.modal: Rectangle { color: VeskTheme.withOpacity("black", 0.18) }
        anchors.centerIn: parent
        width: Math.min(page.width - 80, 460)
        title: L10n.string("删除未完成")
        visible: page.model.deleteProblem !== ""
        onClosed: page.model.dismissDeleteProblem()
        VeskLabel { width: parent.width; text: page.model.deleteProblem; wrapMode: Text.Wrap }
        footer: DialogButtonBox {
            Button { text: L10n.string("好"); DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
    }
}
