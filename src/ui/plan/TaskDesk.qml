import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// "任务处理台": how many suggestions wait and how many sank, the clean-up and the undo buttons, the
// store's last notice, four counts of the plan and today's item count.
UICard {
    id: desk
    required property PlanHomeModel model

    objectName: "taskDesk"
    padding: 12

    ColumnLayout {
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            VeskText {
                Layout.fillWidth: true
                text: L10n.string("任务处理台")
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
                Accessible.role: Accessible.Heading
            }
            AddTaskButton { model: desk.model }
        }
        VeskText {
            objectName: "deskSummary"
            Layout.fillWidth: true
            text: desk.model.deskSummary
            font.pixelSize: 11
            color: VeskTheme.textSecondary
            wrapMode: Text.Wrap
        }
        // The buttons wrap onto further lines when the card is narrow.
        Flow {
            Layout.fillWidth: true
            spacing: 12
            DeskButton {
                objectName: "cleanUp"
                text: L10n.string(desk.model.isBackfilling ? "正在整理…" : "整理建议")
                enabled: !desk.model.isBackfilling
                onClicked: desk.model.cleanUpSuggestions()
            }
            DeskButton {
                objectName: "organizeHistory"
                text: L10n.string(desk.model.isOrganizingHistory ? "正在整理历史…" : "整理历史")
                enabled: !desk.model.isOrganizingHistory
                onClicked: desk.model.openHistoryOrganizer()
            }
            DeskButton {
                objectName: "undoBackfill"
                visible: desk.model.canUndoBackfill
                text: L10n.string("撤销最近一次自动整理")
                enabled: !desk.model.isBackfilling
                onClicked: desk.model.undoBackfill()
            }
            DeskButton {
                objectName: "undoTaskGroup"
                visible: desk.model.canUndoTaskGroupChange
                text: L10n.string("撤销任务组修改")
                enabled: !desk.model.isOrganizingHistory
                onClicked: desk.model.undoTaskGroupChange()
            }
            DeskButton {
                objectName: "undoReconciliation"
                visible: desk.model.canUndoReconciliationUpdate
                text: L10n.string("撤销自动补全")
                enabled: !desk.model.isOrganizingHistory
                onClicked: desk.model.undoReconciliationUpdate()
            }
            DeskButton {
                objectName: "undoFinal"
                visible: desk.model.canUndoFinalReconciliation
                text: L10n.string("撤销最终综合")
                enabled: !desk.model.isOrganizingHistory
                onClicked: desk.model.undoFinalReconciliation()
            }
            DeskButton {
                objectName: "undoCrossSession"
                visible: desk.model.canUndoCrossSessionMerge
                text: L10n.string("撤销跨会话并入")
                enabled: !desk.model.isOrganizingHistory
                onClicked: desk.model.undoCrossSessionMerge()
            }
            DeskButton {
                objectName: "openStale"
                visible: desk.model.staleCount > 0
                text: L10n.format("较早 / 已归档（%lld）", [desk.model.staleCount])
                onClicked: desk.model.showStaleSuggestions = true
            }
        }
        VeskText {
            objectName: "backfillNotice"
            visible: text.length > 0
            Layout.fillWidth: true
            text: desk.model.backfillNotice
            font.pixelSize: 11
            color: VeskTheme.textSecondary
            wrapMode: Text.Wrap
        }
        // The cells stay and each reads its count: a list made anew with every change of the plan
        // made the cells again right in this layout, which keeps the cells it lost until its next
        // pass (a width change before that laid out the freed cells).
        RowLayout {
            id: counts
            readonly property var values: [desk.model.pendingBadge, desk.model.inProgressCount, desk.model.laterCount,
                                           desk.model.doneCount]
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: ["待确认", "进行中", "本周 / 以后", "已完成"]
                delegate: Column {
                    id: cell
                    required property string modelData
                    required property int index
                    readonly property int value: counts.values[index]
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    spacing: 1
                    Accessible.role: Accessible.StaticText
                    Accessible.name: L10n.string(modelData) + " " + value
                    VeskText {
                        text: cell.value
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: VeskTheme.textPrimary
                    }
                    VeskText {
                        width: parent.width
                        text: L10n.string(cell.modelData)
                        font.pixelSize: 9
                        color: VeskTheme.textMuted
                        elide: Text.ElideRight
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Rectangle {
                objectName: "todayBadge"
                implicitWidth: todayText.implicitWidth + 16
                implicitHeight: todayText.implicitHeight + 10
                radius: height / 2
                color: VeskTheme.withOpacity(VeskTheme.accent, 0.12)
                VeskText {
                    id: todayText
                    anchors.centerIn: parent
                    text: L10n.format("今日 %lld 项", [desk.model.todayCount])
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: VeskTheme.accent
                }
            }
            VeskText {
                Layout.fillWidth: true
                text: L10n.string("任务确认后，可在「日历」页调整日期")
                font.pixelSize: 10
                color: VeskTheme.textMuted
                wrapMode: Text.Wrap
            }
        }
    }
}
