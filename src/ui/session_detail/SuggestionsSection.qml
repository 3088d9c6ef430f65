import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.SessionDetail

// The "Vesk 建议" card: the pending count, the narrative with its core goal, then the suggestions
// (five at first) gathered under their task groups, and the switch that shows them all.
Rectangle {
    id: section
    required property ReportModel report

    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: VeskTheme.withOpacity(VeskTheme.warning, 0.04)
    border.width: 1
    border.color: VeskTheme.withOpacity(VeskTheme.warning, 0.3)

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: section.width - 32
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            SystemSymbol { name: "lightbulb.fill"; size: 14; color: VeskTheme.warning }
            VeskText {
                text: L10n.string("Vesk 建议")
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "pendingBadge"
                implicitWidth: badgeText.implicitWidth + 16
                implicitHeight: badgeText.implicitHeight + 6
                radius: height / 2
                color: VeskTheme.withOpacity(VeskTheme.warning, 0.12)
                VeskText {
                    id: badgeText
                    anchors.centerIn: parent
                    text: L10n.format("%lld 项待办", [section.report.pendingCount])
                    font.pixelSize: 11
                    color: VeskTheme.textSecondary
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            visible: section.report.narrative.length > 0
            implicitHeight: narrativeColumn.implicitHeight + 16
            radius: 8
            color: VeskTheme.withOpacity(VeskTheme.accent, 0.06)
            ColumnLayout {
                id: narrativeColumn
                x: 8
                y: 8
                width: parent.width - 16
                spacing: 4
                VeskText {
                    Layout.fillWidth: true
                    text: section.report.narrative
                    font.pixelSize: 12
                    lineHeight: 1.3
                    color: VeskTheme.textPrimary
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    Layout.topMargin: 2
                    visible: section.report.coreGoal.length > 0
                    spacing: 4
                    SystemSymbol { name: "target"; size: 11; color: VeskTheme.accent }
                    VeskText {
                        Layout.fillWidth: true
                        text: section.report.coreGoal
                        font.pixelSize: 11
                        color: VeskTheme.textSecondary
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        VeskText {
            Layout.fillWidth: true
            Layout.topMargin: section.report.hasNarrative ? 4 : 0
            visible: section.report.suggestionCount > 0
            text: L10n.string(section.report.hasNarrative ? "接下来建议" : "根据本次录制分析，以下事项可能需要跟进")
            font.pixelSize: section.report.hasNarrative ? 12 : 11
            color: VeskTheme.textSecondary
            wrapMode: Text.Wrap
        }

        // The lines are made again with each change of the suggestions (one added, skipped, a group
        // folded): in a positioner, not right in this layout, which keeps the lines it lost until its
        // next pass (a width change before that laid out the freed lines).
        Column {
            id: lineColumn
            visible: lineRows.count > 0
            Layout.fillWidth: true
            spacing: 12
            Repeater {
                id: lineRows
                model: section.report.suggestionLines
                Loader {
                    id: lineLoader
                    required property var modelData
                    width: lineColumn.width
                    sourceComponent: modelData.header ? groupHeader : suggestionRow
                    Component {
                        id: suggestionRow
                        SuggestionRow { line: lineLoader.modelData; report: section.report }
                    }
                    Component {
                        id: groupHeader
                        VeskPressable {
                            id: header
                            objectName: "groupHeader"
                            focusPolicy: Qt.TabFocus
                            text: L10n.format("任务组 · %@", [lineLoader.modelData.title])
                            Accessible.description: groupNote.text
                            leftPadding: 8
                            rightPadding: 8
                            topPadding: 6
                            bottomPadding: 6
                            onClicked: section.report.toggleGroup(lineLoader.modelData.id)
                            background: Rectangle { radius: 8; color: VeskTheme.withOpacity(VeskTheme.accent, 0.07) }
                            contentItem: RowLayout {
                                spacing: 8
                                Item {
                                    implicitWidth: 14
                                    implicitHeight: 14
                                    SystemSymbol {
                                        anchors.centerIn: parent
                                        name: lineLoader.modelData.collapsed ? "chevron.right" : "chevron.down"
                                        size: 9
                                        color: VeskTheme.textMuted
                                    }
                                }
                                SystemSymbol { name: "square.stack.3d.up"; size: 11; color: VeskTheme.accent }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 1
                                    VeskText {
                                        Layout.fillWidth: true
                                        text: header.text
                                        font.pixelSize: 11
                                        font.weight: Font.DemiBold
                                        color: VeskTheme.textPrimary
                                        elide: Text.ElideRight
                                    }
                                    VeskText {
                                        id: groupNote
                                        Layout.fillWidth: true
                                        text: L10n.format("%lld 项相关工作 · 组只改变分组，不改变状态、日程和执行记录",
                                                          [lineLoader.modelData.memberCount])
                                        font.pixelSize: 9
                                        color: VeskTheme.textMuted
                                        wrapMode: Text.Wrap
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        VeskPressable {
            id: moreSwitch
            objectName: "moreSuggestions"
            visible: section.report.moreSwitchShown
            focusPolicy: Qt.TabFocus
            text: section.report.showAllSuggestions
                  ? L10n.format("只看前 %lld 条", [5])
                  : L10n.format("还有 %lld 条建议", [section.report.suggestionCount - 5])
            onClicked: section.report.toggleShowAll()
            contentItem: Row {
                spacing: 6
                SystemSymbol {
                    name: section.report.showAllSuggestions ? "chevron.up" : "chevron.down"
                    size: 10
                    color: VeskTheme.textMuted
                }
                VeskText {
                    text: moreSwitch.text
                    font.pixelSize: 11
                    color: VeskTheme.textMuted
                }
            }
        }

        VeskText {
            objectName: "rowNotice"
            Layout.fillWidth: true
            visible: section.report.rowNotice.length > 0
            text: section.report.rowNotice
            font.pixelSize: 11
            color: VeskTheme.danger
            wrapMode: Text.Wrap
        }
    }
}
