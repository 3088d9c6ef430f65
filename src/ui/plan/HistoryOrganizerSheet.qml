import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// "历史整理结果": the duplicate clusters and workstreams of the last scan, each organised on its
// own or ticked for one batch, the organisations applied so far and the undo of the latest one.
// Titles, reasons and report lines come from the user's records and are shown as they are.
Rectangle {
    id: sheet
    required property PlanHomeModel model
    readonly property HistoryOrganizerModel organizer: model.historyOrganizer
    readonly property var candidates: organizer.candidates
    readonly property var workstreams: organizer.workstreams
    readonly property var reports: organizer.reports
    readonly property var allCandidates: organizer.allCandidates
    readonly property var allWorkstreams: organizer.allWorkstreams
    readonly property bool busy: organizer.isOrganizing

    color: VeskTheme.windowBg

    component Caption: VeskText {
        Layout.fillWidth: true
        font.pixelSize: 11
        color: VeskTheme.textSecondary
        wrapMode: Text.Wrap
    }
    component Caption2: VeskText {
        Layout.fillWidth: true
        font.pixelSize: 10
        color: VeskTheme.textMuted
        wrapMode: Text.Wrap
    }
    component Heading: VeskText {
        Layout.fillWidth: true
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: VeskTheme.textPrimary
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
    }
    component ActionButton: VeskOutlineCapsuleButton { compact: true }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            VeskText {
                Layout.fillWidth: true
                text: L10n.string("历史整理结果")
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
            }
            VeskMutedTextButton {
                objectName: "historyOrganizerClose"
                text: L10n.string("关闭")
                onClicked: sheet.model.showHistoryOrganizer = false
            }
        }
        Caption {
            text: L10n.string("历史整理先列出候选簇和工作流；你确认后才合并。工作流会把 9 条拆成「合并」「任务组」「独立」三类；被合并成员的日程会从日历移除，撤销时原日期恢复。执行记录不改。")
        }

        VeskScrollView {
            id: scroll
            objectName: "historyOrganizerScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 12

                // Batch section: every entry of the last scan with a check box.
                Rectangle {
                    objectName: "historyBatchSection"
                    visible: sheet.allCandidates.length > 0 || sheet.allWorkstreams.length > 0
                    Layout.fillWidth: true
                    implicitHeight: batch.implicitHeight + 16
                    radius: 8
                    color: Qt.rgba(VeskTheme.accent.r, VeskTheme.accent.g, VeskTheme.accent.b, 0.06)

                    ColumnLayout {
                        id: batch
                        x: 8
                        y: 8
                        width: parent.width - 16
                        spacing: 8
                        Heading { text: L10n.string("批量整理剩余已确认簇") }
                        Caption2 {
                            text: L10n.string("逐个勾选要整理的候选；未勾选的一律不动。每簇仍单独快照，可逐簇撤销；混合终态与外部日历保持待人工确认。")
                        }
                        Caption2 {
                            readonly property int hidden: sheet.organizer.candidateOverflow + sheet.organizer.workstreamOverflow
                            visible: hidden >= 1
                            text: L10n.format("上方精简列表另有 %lld 个候选未展示；下面列出全部 %lld 个供勾选。",
                                              [hidden, sheet.allCandidates.length + sheet.allWorkstreams.length])
                        }
                        // Keyed rows: a tick changes its row in place, so the box pressed stays with the keys
                        // (made again, it lost them, and the next Tab went on to "关闭"). In positioners, not
                        // right in these layouts, which keep the rows they lost until their next pass (a
                        // width change before that laid out the freed rows).
                        Column {
                            id: batchCandidateColumn
                            visible: sheet.allCandidates.length > 0
                            Layout.fillWidth: true
                            spacing: 8
                            Repeater {
                                model: sheet.organizer.allCandidateRows
                                delegate: RowLayout {
                                    required property var modelData
                                    width: batchCandidateColumn.width
                                    spacing: 6
                                    CheckBox {
                                        objectName: "batchCandidate"
                                        Layout.alignment: Qt.AlignTop
                                        checked: modelData.ticked
                                        onToggled: sheet.organizer.setCandidateTicked(modelData.id, checked)
                                        Accessible.name: modelData.primaryTitle
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 2
                                        VeskText {
                                            Layout.fillWidth: true
                                            text: modelData.primaryTitle
                                            font.pixelSize: 11
                                            color: VeskTheme.textPrimary
                                            elide: Text.ElideRight
                                        }
                                        VeskText {
                                            Layout.fillWidth: true
                                            text: L10n.format("%lld 条 · %@", [modelData.memberCount, modelData.reason])
                                            font.pixelSize: 10
                                            color: VeskTheme.textSecondary
                                            elide: Text.ElideRight
                                        }
                                    }
                                }
                            }
                        }
                        Column {
                            id: batchWorkstreamColumn
                            visible: sheet.allWorkstreams.length > 0
                            Layout.fillWidth: true
                            spacing: 8
                            Repeater {
                                model: sheet.organizer.allWorkstreamRows
                                delegate: RowLayout {
                                    required property var modelData
                                    width: batchWorkstreamColumn.width
                                    spacing: 6
                                    CheckBox {
                                        objectName: "batchWorkstream"
                                        Layout.alignment: Qt.AlignTop
                                        checked: modelData.ticked
                                        onToggled: sheet.organizer.setWorkstreamTicked(modelData.id, checked)
                                        Accessible.name: modelData.title
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 2
                                        VeskText {
                                            Layout.fillWidth: true
                                            text: L10n.format("工作流：%@", [modelData.title])
                                            font.pixelSize: 11
                                            color: VeskTheme.textPrimary
                                            elide: Text.ElideRight
                                        }
                                        VeskText {
                                            Layout.fillWidth: true
                                            text: L10n.format("%lld 条 · 同一项 %lld · 同组 %lld · 独立 %lld",
                                                              [modelData.memberCount, modelData.sameCount,
                                                               modelData.relatedCount, modelData.independentCount])
                                            font.pixelSize: 10
                                            color: VeskTheme.textSecondary
                                            elide: Text.ElideRight
                                        }
                                    }
                                }
                            }
                        }
                        RowLayout {
                            spacing: 10
                            ActionButton {
                                objectName: "organizeSelected"
                                text: L10n.format("整理选中的 %lld 簇", [sheet.organizer.selectionCount])
                                enabled: sheet.organizer.selectionCount > 0 && !sheet.busy
                                onClicked: sheet.organizer.organizeSelected()
                            }
                            VeskMutedTextButton {
                                objectName: "clearSelection"
                                visible: sheet.organizer.selectionCount >= 1
                                text: L10n.string("清空选择")
                                onClicked: sheet.organizer.clearSelection()
                            }
                        }
                        Caption {
                            objectName: "batchReportLine"
                            readonly property var parts: sheet.organizer.batchReportParts
                            visible: parts.length === 3
                            font.pixelSize: 10
                            text: visible ? L10n.format("上次批量：%@%@%@", parts) : ""
                        }
                    }
                }

                Caption {
                    objectName: "historyOrganizerEmpty"
                    visible: sheet.candidates.length === 0 && sheet.workstreams.length === 0 && sheet.reports.length === 0
                    text: L10n.string("没有找到疑似重复的历史记录。")
                }

                // Candidate group.
                ColumnLayout {
                    visible: sheet.candidates.length > 0 || sheet.organizer.candidateOverflow >= 1
                    Layout.fillWidth: true
                    spacing: 8
                    Heading { text: L10n.format("候选簇（%lld）——请确认后再整理", [sheet.candidates.length]) }
                    Caption2 {
                        visible: sheet.organizer.candidateOverflow >= 1
                        text: L10n.format("另有 %lld 个候选未展示（共 %lld 个）；已优先展示成员较多的候选。",
                                          [sheet.organizer.candidateOverflow, sheet.organizer.candidateTotal])
                    }
                    Column {
                        id: candidateColumn
                        visible: sheet.candidates.length > 0
                        Layout.fillWidth: true
                        spacing: 8
                        Repeater {
                            model: sheet.candidates
                            delegate: Rectangle {
                                required property var modelData
                                objectName: "candidateRow"
                                width: candidateColumn.width
                                implicitHeight: candidateBody.implicitHeight + 16
                                radius: 8
                                color: VeskTheme.cardBg
                                ColumnLayout {
                                    id: candidateBody
                                    x: 8
                                    y: 8
                                    width: parent.width - 16
                                    spacing: 6
                                    VeskText {
                                        Layout.fillWidth: true
                                        text: L10n.format("候选簇：%@", [modelData.primaryTitle])
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                        color: VeskTheme.textPrimary
                                        wrapMode: Text.Wrap
                                    }
                                    Caption { text: L10n.format("%lld 条疑似重复 · %@", [modelData.memberCount, modelData.reason]) }
                                    FullRowDisclosure {
                                        Layout.fillWidth: true
                                        label: L10n.format("查看候选标题（%lld）", [modelData.titles.length])
                                        contentSpacing: 3
                                        // In a positioner, not right in the block's layout, which
                                        // keeps the rows it lost until its next pass.
                                        Column {
                                            id: titleColumn
                                            Layout.fillWidth: true
                                            spacing: 3
                                            Repeater {
                                                model: modelData.titles
                                                delegate: Caption2 {
                                                    required property string modelData
                                                    width: titleColumn.width
                                                    color: VeskTheme.textSecondary
                                                    text: modelData
                                                }
                                            }
                                        }
                                    }
                                    RowLayout {
                                        spacing: 10
                                        ActionButton {
                                            objectName: "confirmCandidate"
                                            text: L10n.string("整理这一簇")
                                            enabled: !sheet.busy
                                            onClicked: sheet.organizer.confirmCandidate(modelData.id)
                                        }
                                        Caption2 { text: L10n.string("确认后才会合并；可撤销。") }
                                    }
                                }
                            }
                        }
                    }
                }

                // Workstream group.
                ColumnLayout {
                    visible: sheet.workstreams.length > 0
                    Layout.fillWidth: true
                    spacing: 8
                    Heading { text: L10n.format("工作流候选（%lld）——会拆成合并 / 任务组 / 独立", [sheet.workstreams.length]) }
                    Caption2 {
                        visible: sheet.organizer.workstreamOverflow >= 1
                        text: L10n.format("另有 %lld 个工作流未展示（共 %lld 个）；已优先展示成员较多的工作流。",
                                          [sheet.organizer.workstreamOverflow, sheet.organizer.workstreamTotal])
                    }
                    Column {
                        id: workstreamColumn
                        visible: sheet.workstreams.length > 0
                        Layout.fillWidth: true
                        spacing: 8
                        Repeater {
                            model: sheet.workstreams
                            delegate: Rectangle {
                                required property var modelData
                                objectName: "workstreamRow"
                                width: workstreamColumn.width
                                implicitHeight: workstreamBody.implicitHeight + 16
                                radius: 8
                                color: Qt.rgba(VeskTheme.accent.r, VeskTheme.accent.g, VeskTheme.accent.b, 0.06)
                                border.width: 1
                                border.color: Qt.rgba(VeskTheme.accent.r, VeskTheme.accent.g, VeskTheme.accent.b, 0.2)
                                ColumnLayout {
                                    id: workstreamBody
                                    x: 8
                                    y: 8
                                    width: parent.width - 16
                                    spacing: 6
                                    VeskText {
                                        Layout.fillWidth: true
                                        text: L10n.format("工作流：%@", [modelData.title])
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                        color: VeskTheme.textPrimary
                                        wrapMode: Text.Wrap
                                    }
                                    Caption {
                                        text: L10n.format("%lld 条记录 · 同一项 %lld 条 · 同组 %lld 条 · 独立 %lld 条",
                                                          [modelData.memberCount, modelData.sameCount,
                                                           modelData.relatedCount, modelData.independentCount])
                                    }
                                    Caption2 { text: modelData.reason }
                                    Caption2 { text: L10n.string("应用后：同一项合并成 1 条，同组保留多张卡，独立项不动；被合并成员的日程从日历移除。") }
                                    RowLayout {
                                        spacing: 10
                                        ActionButton {
                                            objectName: "confirmWorkstream"
                                            text: L10n.string("整理这个工作流")
                                            enabled: !sheet.busy
                                            onClicked: sheet.organizer.confirmWorkstream(modelData.id)
                                        }
                                        Caption2 { text: L10n.string("确认后才会合并/归组；可撤销。") }
                                    }
                                }
                            }
                        }
                    }
                }

                // Organised group: one row per applied organisation.
                ColumnLayout {
                    visible: sheet.reports.length > 0
                    Layout.fillWidth: true
                    spacing: 8
                    Heading { text: L10n.string("已整理") }
                    Column {
                        id: reportColumn
                        visible: sheet.reports.length > 0
                        Layout.fillWidth: true
                        spacing: 8
                        Repeater {
                            model: sheet.reports
                            delegate: Rectangle {
                                required property var modelData
                                objectName: "clusterRow"
                                width: reportColumn.width
                                implicitHeight: clusterBody.implicitHeight + 16
                                radius: 8
                                color: VeskTheme.cardBg
                                ColumnLayout {
                                    id: clusterBody
                                    x: 8
                                    y: 8
                                    width: parent.width - 16
                                    spacing: 6
                                    VeskText {
                                        Layout.fillWidth: true
                                        text: modelData.title.length > 0 ? modelData.title : L10n.string("历史整理")
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                        color: VeskTheme.textPrimary
                                        wrapMode: Text.Wrap
                                    }
                                    Caption { text: modelData.summaryLine }
                                    Caption2 {
                                        visible: modelData.groupedTitles.length > 0
                                        color: VeskTheme.accent
                                        text: L10n.format("任务组：%@", [modelData.groupedTitles])
                                    }
                                    Caption2 {
                                        visible: modelData.independentTitles.length > 0
                                        text: L10n.format("独立保留：%@", [modelData.independentTitles])
                                    }
                                    Caption2 {
                                        visible: modelData.removedCount > 0
                                        text: L10n.format("已从日历移除 %lld 个被合并日程；撤销会按原日期恢复。", [modelData.removedCount])
                                    }
                                    FullRowDisclosure {
                                        visible: modelData.sources.length > 0
                                        Layout.fillWidth: true
                                        label: L10n.format("合并来源（%lld）", [modelData.sources.length])
                                        contentSpacing: 6
                                        // In a positioner, not right in the block's layout, which
                                        // keeps the rows it lost until its next pass.
                                        Column {
                                            id: sourceColumn
                                            Layout.fillWidth: true
                                            spacing: 6
                                            Repeater {
                                                model: modelData.sources
                                                delegate: ColumnLayout {
                                                    required property var modelData
                                                    width: sourceColumn.width
                                                    spacing: 2
                                                    Caption { color: VeskTheme.textPrimary; text: modelData.title }
                                                    Caption2 {
                                                        visible: modelData.detail.length > 0
                                                        color: VeskTheme.textSecondary
                                                        maximumLineCount: 2
                                                        elide: Text.ElideRight
                                                        text: modelData.detail
                                                    }
                                                    Caption2 {
                                                        visible: modelData.deliverable.length > 0
                                                        text: L10n.format("交付物：%@", [modelData.deliverable])
                                                    }
                                                }
                                            }
                                        }
                                    }
                                    FullRowDisclosure {
                                        visible: modelData.held.length > 0
                                        Layout.fillWidth: true
                                        label: L10n.format("保留待人工确认（%lld）", [modelData.held.length])
                                        labelColor: VeskTheme.warning
                                        // In a positioner, not right in the block's layout, which
                                        // keeps the rows it lost until its next pass.
                                        Column {
                                            id: heldColumn
                                            Layout.fillWidth: true
                                            spacing: 4
                                            Repeater {
                                                model: modelData.held
                                                delegate: Caption2 {
                                                    required property var modelData
                                                    width: heldColumn.width
                                                    color: VeskTheme.textSecondary
                                                    text: L10n.format("%@：%@", [modelData.title, modelData.reason])
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            objectName: "historyUndoRow"
            visible: sheet.organizer.canUndo
            Layout.fillWidth: true
            spacing: 10
            ActionButton {
                objectName: "undoHistoryOrganizer"
                text: L10n.string("撤销最近一次历史整理")
                enabled: !sheet.busy
                onClicked: sheet.organizer.undoLatest()
            }
            Caption2 { text: L10n.string("撤销会恢复本簇全部记录和原状态；合并后你手改过的内容不会被覆盖。") }
        }
    }
}
