import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.SessionDetail

// The recording's storylines and task segments with their first steps; each segment's analysis
// can be confirmed or reported wrong (the feedback sheet opens on its first frame).
Flickable {
    id: tab
    required property TasksModel model

    contentWidth: width
    contentHeight: column.implicitHeight + 64
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }

    ColumnLayout {
        id: column
        x: 32
        y: 32
        width: tab.width - 64
        spacing: 24

        EmptyStateView {
            objectName: "tasksEmpty"
            Layout.fillWidth: true
            Layout.preferredHeight: 320
            visible: !tab.model.hasTasks
            icon: "checklist"
            title: "暂无识别到的任务"
            subtitle: "录制并完成分析后，Vesk 会自动提取工作任务"
        }

        SectionTitle {
            Layout.fillWidth: true
            visible: tab.model.hasTasks
            title: tab.model.hasStorylines ? "工作主线" : "识别的任务"
        }

        // The cards are made again with each change of the storylines (one opened or closed): in a
        // positioner, not right in this layout, which keeps the cards it lost until its next pass (a
        // width change before that laid out the freed cards).
        Column {
            id: storylineColumn
            visible: storylineRows.count > 0
            Layout.fillWidth: true
            spacing: 24
            Repeater {
                id: storylineRows
                model: tab.model.hasTasks ? tab.model.storylines : []
                VeskCard {
                    id: storyline
                    required property var modelData
                    objectName: "storylineCard"
                    width: column.width
                    padding: 24
                    ColumnLayout {
                        spacing: 12
                        RowLayout {
                            Layout.fillWidth: true
                            SystemSymbol {
                                Layout.alignment: Qt.AlignTop
                                name: "point.topleft.down.curvedto.point.bottomright.up"
                                color: VeskTheme.accent
                            }
                            VeskText {
                                Layout.fillWidth: true
                                text: storyline.modelData.title
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                                color: VeskTheme.textPrimary
                                wrapMode: Text.Wrap
                            }
                            VeskBadge {
                                Layout.alignment: Qt.AlignTop
                                visible: storyline.modelData.durationText.length > 0
                                text: storyline.modelData.durationText
                                tint: VeskTheme.accent
                            }
                        }
                        VeskText {
                            Layout.fillWidth: true
                            visible: storyline.modelData.summary.length > 0
                            text: storyline.modelData.summary
                            font.pixelSize: 12
                            color: VeskTheme.textSecondary
                            wrapMode: Text.Wrap
                        }
                        RowLayout {
                            spacing: 16
                            ContextPill {
                                visible: storyline.modelData.clockRange.length > 0
                                icon: "clock"
                                text: storyline.modelData.clockRange
                            }
                            ContextPill {
                                icon: "square.stack.3d.up"
                                text: L10n.format("%lld 个任务段", [storyline.modelData.memberCount])
                            }
                        }
                        VeskPressable {
                            objectName: "storylineMembers"
                            visible: storyline.modelData.memberCount > 0
                            focusPolicy: Qt.TabFocus
                            onClicked: tab.model.toggleStoryline(storyline.modelData.id)
                            contentItem: Row {
                                spacing: 4
                                SystemSymbol {
                                    name: storyline.modelData.expanded ? "chevron.down" : "chevron.right"
                                    size: 10
                                    color: VeskTheme.textMuted
                                }
                                VeskText {
                                    text: L10n.string(storyline.modelData.expanded ? "收起包含的任务" : "查看包含的任务")
                                    font.pixelSize: 11
                                    color: VeskTheme.textMuted
                                }
                            }
                        }
                        // The members in a positioner, like the cards.
                        Column {
                            id: memberColumn
                            Layout.fillWidth: true
                            visible: storyline.modelData.expanded
                            spacing: 4
                            Repeater {
                                model: storyline.modelData.expanded ? storyline.modelData.members : []
                                RowLayout {
                                    id: member
                                    required property var modelData
                                    width: memberColumn.width
                                    spacing: 8
                                    VeskText { text: "·"; font.pixelSize: 11; color: VeskTheme.textMuted }
                                    VeskText {
                                        Layout.fillWidth: true
                                        text: member.modelData.name
                                        font.pixelSize: 11
                                        color: VeskTheme.textPrimary
                                        elide: Text.ElideRight
                                    }
                                    VeskText {
                                        text: L10n.format("帧 %@", [member.modelData.frames])
                                        font.pixelSize: 10
                                        color: VeskTheme.textMuted
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        VeskPressable {
            objectName: "allTasksSwitch"
            visible: tab.model.hasTasks && tab.model.hasStorylines
            focusPolicy: Qt.TabFocus
            onClicked: tab.model.toggleShowAll()
            contentItem: Row {
                spacing: 6
                SystemSymbol {
                    name: tab.model.showAllTasks ? "chevron.down" : "chevron.right"
                    size: 11
                    color: VeskTheme.textSecondary
                }
                VeskText {
                    text: tab.model.showAllTasks ? L10n.string("收起任务段明细")
                                                 : L10n.format("展开全部 %lld 个任务段", [tab.model.taskCount])
                    font.pixelSize: 12
                    color: VeskTheme.textSecondary
                }
            }
        }

        VeskText {
            objectName: "tasksFeedbackError"
            Layout.fillWidth: true
            visible: tab.model.feedbackError.length > 0
            text: tab.model.feedbackError
            font.pixelSize: 11
            color: VeskTheme.danger
            wrapMode: Text.Wrap
        }

        // The cards are made again with each change of the list (every task shown or folded away): in
        // a positioner, not right in this layout, which keeps the cards it lost until its next pass (a
        // width change before that laid out the freed cards).
        Column {
            id: taskColumn
            visible: taskRows.count > 0
            Layout.fillWidth: true
            spacing: 24
            Repeater {
                id: taskRows
                model: tab.model.hasTasks && (!tab.model.hasStorylines || tab.model.showAllTasks) ? tab.model.tasks : []
                VeskCard {
                    id: task
                    required property var modelData
                    objectName: "taskCard"
                    width: column.width
                    padding: 24
                    ColumnLayout {
                        spacing: 12
                        RowLayout {
                            Layout.fillWidth: true
                            SystemSymbol { name: "checkmark.circle.fill"; color: VeskTheme.success }
                            VeskText {
                                Layout.fillWidth: true
                                text: task.modelData.taskName
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                                color: VeskTheme.textPrimary
                                elide: Text.ElideRight
                            }
                            RowLayout {
                                Layout.preferredHeight: 28
                                spacing: 4
                                VeskPressable {
                                    objectName: "taskConfirm"
                                    focusPolicy: Qt.TabFocus
                                    padding: 4
                                    VeskToolTip {
                                        visible: !!parent && parent.hovered
                                        text: L10n.string("分析正确")
                                    }
                                    // Named with its task: each task's card has one.
                                    Accessible.name: L10n.format("分析正确：%@", [task.modelData.taskName])
                                    onClicked: tab.model.confirm(task.modelData.frame)
                                    contentItem: SystemSymbol {
                                        name: task.modelData.verdict === "correct" ? "hand.thumbsup.fill" : "hand.thumbsup"
                                        size: 12
                                        color: task.modelData.verdict === "correct" ? VeskTheme.success : VeskTheme.textMuted
                                    }
                                }
                                VeskPressable {
                                    objectName: "taskReport"
                                    focusPolicy: Qt.TabFocus
                                    padding: 4
                                    VeskToolTip {
                                        visible: !!parent && parent.hovered
                                        text: L10n.string("分析有误")
                                    }
                                    Accessible.name: L10n.format("分析有误：%@", [task.modelData.taskName])
                                    onClicked: tab.model.report(task.modelData.frame)
                                    contentItem: SystemSymbol {
                                        name: task.modelData.verdict === "wrong" ? "hand.thumbsdown.fill" : "hand.thumbsdown"
                                        size: 12
                                        color: task.modelData.verdict === "wrong" ? VeskTheme.danger : VeskTheme.textMuted
                                    }
                                }
                            }
                            VeskBadge {
                                text: task.modelData.confidenceText
                                tint: VeskTheme[task.modelData.confidenceColor]
                            }
                        }
                        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: VeskTheme.separator }
                        RowLayout {
                            spacing: 16
                            ContextPill { icon: "film.stack"; text: L10n.format("帧 %@", [task.modelData.frames]) }
                            ContextPill { icon: "list.number"; text: L10n.format("%lld 步骤", [task.modelData.stepCount]) }
                        }
                        ColumnLayout {
                            id: stepsLayout
                            Layout.fillWidth: true
                            spacing: 4
                            // The steps in a positioner, like the cards. They take their width from
                            // this layout, not from the positioner: the positioner leaves out rows of
                            // no width and has no height of its own until it holds one, and a layout
                            // with no height passes no width on, so rows as wide as the positioner
                            // would all stay at nothing (drawn over each other) on a card made while
                            // the tab is shown.
                            Column {
                                id: stepColumn
                                visible: stepRows.count > 0
                                Layout.fillWidth: true
                                spacing: 4
                                // Each change of the rows has the card's layouts measure them
                                // afresh, as a goal's steps do.
                                onImplicitHeightChanged: VeskLayouts.remeasure(stepColumn)
                                Repeater {
                                    id: stepRows
                                    model: task.modelData.steps
                                    RowLayout {
                                        id: step
                                        required property var modelData
                                        objectName: "taskStep"
                                        width: stepsLayout.width
                                        spacing: 8
                                        VeskText {
                                            Layout.preferredWidth: 16
                                            Layout.alignment: Qt.AlignTop
                                            horizontalAlignment: Text.AlignRight
                                            text: step.modelData.number + "."
                                            font.pixelSize: 11
                                            color: VeskTheme.textMuted
                                        }
                                        ColumnLayout {
                                            Layout.fillWidth: true
                                            spacing: 2
                                            VeskText {
                                                Layout.fillWidth: true
                                                text: step.modelData.description
                                                font.pixelSize: 11
                                                color: VeskTheme.textPrimary
                                                wrapMode: Text.Wrap
                                                maximumLineCount: 2
                                                elide: Text.ElideRight
                                            }
                                            VeskText {
                                                text: step.modelData.appName
                                                font.pixelSize: 10
                                                color: VeskTheme.textMuted
                                            }
                                        }
                                    }
                                }
                            }
                            VeskText {
                                Layout.leftMargin: 24
                                visible: task.modelData.moreSteps > 0
                                text: L10n.format("... 还有 %lld 个步骤", [task.modelData.moreSteps])
                                font.pixelSize: 10
                                color: VeskTheme.textMuted
                            }
                        }
                    }
                }
            }
        }
    }
}
