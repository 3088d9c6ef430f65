import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The tab row of the tasks page: 待确认 (with the pending count), 今日任务 (with the anchor day's
// item count) and 日历; on 今日任务 also the add-task button.
Rectangle {
    id: bar
    required property PlanHomeModel model
    readonly property int selected: model.face === "calendar" ? 2 : model.router.selectedTasksSubmodule

    // The add-task controls go under the tabs where both do not fit on one line (the least window
    // width), so the bar's least width is the wider of the two. Whether they fit is weighed with
    // room for counts of three digits on both badges, shown or not: a count that changes (the tenth
    // task deleted, the last suggestion gone) never takes the controls to the other line, which
    // would move the list below and its rows under the pointer.
    readonly property bool oneLine: width - 40 >= steadyLabels + 3 * (tightTabs ? 16 : 28) + 2 * tabs.spacing + 4
                                                  + 12 + addControls.implicitWidth
    // The tabs' labels (symbol, text, badge) side by side without their paddings. Where the bar is
    // narrower than the tabs at their own paddings (English with both badges, at the least window
    // width), the tabs draw in closer rather than widen the page past the window's edge; the bar's
    // least width is the tabs drawn in.
    readonly property real tabLabels: {
        let width = 0
        for (let i = 0; i < tabRepeater.count; ++i) {
            const tab = tabRepeater.itemAt(i)
            width += tab && tab.contentItem ? tab.contentItem.implicitWidth : 0
        }
        return width
    }
    // The labels with room for counts of three digits, as the line above is weighed; the tabs draw
    // in closer by the same measure, so that a count that changes never moves them either.
    readonly property real steadyLabels: {
        let width = 0
        for (let i = 0; i < tabRepeater.count; ++i) {
            const tab = tabRepeater.itemAt(i)
            width += tab ? tab.steadyLabelWidth : 0
        }
        return width
    }
    readonly property bool tightTabs: width - 40 < steadyLabels + 3 * 28 + 2 * tabs.spacing + 4
    implicitHeight: row.implicitHeight + 20
    implicitWidth: Math.max(tabLabels + 3 * 16 + 2 * tabs.spacing + 4, addControls.visible ? addControls.implicitWidth : 0) + 40
    color: VeskTheme.withOpacity(VeskTheme.cardBg, 0.85)

    GridLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        columns: bar.oneLine || !addControls.visible ? 3 : 1
        columnSpacing: 12
        rowSpacing: 8

        Rectangle {
            id: tabsFrame
            implicitWidth: tabs.implicitWidth + 4
            implicitHeight: tabs.implicitHeight + 4
            radius: 12
            color: VeskTheme.cardBg
            Row {
                id: tabs
                x: 2
                y: 2
                spacing: 2
                Repeater {
                    id: tabRepeater
                    model: [
                        {raw: "待确认", symbol: "sparkles", index: 0},
                        {raw: "今日任务", symbol: "checklist", index: 1},
                        {raw: "日历", symbol: "calendar", index: 2}
                    ]
                    delegate: VeskPressable {
                        id: tab
                        required property var modelData
                        readonly property bool isSelected: bar.selected === modelData.index
                        readonly property int badge: modelData.index === 0 ? bar.model.pendingBadge
                                                   : modelData.index === 1 ? bar.model.todayTasksBadge : 0
                        // The label's width with its badge as wide as a count of three digits (or
                        // its own count, when wider); the calendar's tab has no badge.
                        readonly property real steadyLabelWidth: modelData.index === 2 ? contentItem.implicitWidth
                            : contentItem.implicitWidth - (badgePill.visible ? badgePill.implicitWidth + 6 : 0)
                              + 6 + Math.max(badgePill.implicitWidth, Math.ceil(badgeRoom.advanceWidth) + 10)
                        TextMetrics {
                            id: badgeRoom
                            font: badgeText.font
                            text: "888"
                        }
                        objectName: "tab:" + modelData.raw
                        text: L10n.string(modelData.raw)
                        leftPadding: bar.tightTabs ? 8 : 14
                        rightPadding: bar.tightTabs ? 8 : 14
                        topPadding: 6
                        bottomPadding: 6
                        accessibleRole: Accessible.PageTab
                        accessibleCheckable: true
                        accessibleChecked: isSelected
                        onClicked: bar.model.switchSubmodule(modelData.index)
                        contentItem: Row {
                            spacing: 6
                            SystemSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: tab.modelData.symbol
                                size: 12
                                font.weight: tab.isSelected ? Font.DemiBold : Font.Medium
                                color: tab.isSelected ? VeskTheme.textPrimary : VeskTheme.textSecondary
                            }
                            VeskText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: tab.text
                                font.pixelSize: 13
                                font.weight: tab.isSelected ? Font.DemiBold : Font.Normal
                                color: tab.isSelected ? VeskTheme.textPrimary : VeskTheme.textSecondary
                            }
                            Rectangle {
                                id: badgePill
                                anchors.verticalCenter: parent.verticalCenter
                                visible: tab.badge >= 1
                                implicitWidth: badgeText.implicitWidth + 10
                                implicitHeight: badgeText.implicitHeight + 2
                                radius: height / 2
                                color: tab.modelData.index === 0 ? VeskTheme.withOpacity(VeskTheme.warning, 0.16)
                                     : tab.isSelected ? VeskTheme.withOpacity(VeskTheme.accent, 0.12) : VeskTheme.hoverBg
                                VeskText {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    text: tab.badge
                                    font.pixelSize: 10
                                    font.weight: Font.DemiBold
                                    color: tab.modelData.index === 0 ? VeskTheme.warning
                                         : tab.isSelected ? VeskTheme.accent : VeskTheme.textSecondary
                                }
                            }
                        }
                        background: Rectangle {
                            radius: 8
                            color: tab.isSelected ? VeskTheme.selectedBg : "transparent"
                            border.width: tab.isSelected ? 1 : 0
                            border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.2)
                        }
                    }
                }
            }
        }
        // Takes the free width, so the controls sit at the right edge on either line.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 0
            visible: bar.oneLine
        }
        AddTaskControls {
            id: addControls
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            visible: bar.selected === 1
            model: bar.model
        }
    }
}
