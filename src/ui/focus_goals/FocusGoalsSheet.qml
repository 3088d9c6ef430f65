import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// The sheet "我的目标": header, the brain-dump card and one card per goal in a scroll area, and the
// footer that recomputes the suggestions by the goals. Every edit goes to the goal store at once.
Rectangle {
    id: sheet
    required property var model
    // Read once for every card: each read builds every goal with its steps again. The projects of
    // the relationship memory are read only when the project chooser opens.
    readonly property var goals: model.goals
    // Asks the presenter to close the sheet ("完成" or Escape).
    signal done()

    implicitWidth: 640
    implicitHeight: 640
    color: VeskTheme.windowBg
    // Escape from whichever of its controls has the keys (the kit puts them on the brain dump as the
    // sheet opens).
    Keys.onEscapePressed: sheet.done()

    component MicButton: VeskPressable {
        id: mic
        property bool active: false
        property string help
        implicitWidth: 24
        implicitHeight: 24
        enabled: active || sheet.model.dictationReady
        opacity: enabled ? 1 : 0.4
        VeskToolTip { visible: mic.hovered; text: mic.enabled ? mic.help : sheet.model.availabilityHint }
        Accessible.name: help
        contentItem: SystemSymbol {
            name: mic.active ? "stop.fill" : "mic"
            size: 10
            font.weight: Font.DemiBold
            color: mic.active ? "white" : VeskTheme.accent
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 6
            color: mic.active ? VeskTheme.danger : VeskTheme.withOpacity(VeskTheme.accent, 0.12)
        }
    }

    component LiveTranscript: RowLayout {
        spacing: 6
        Rectangle { implicitWidth: 6; implicitHeight: 6; radius: 3; color: VeskTheme.danger }
        VeskText {
            text: L10n.string("正在听…边说边存，说完点停止即可")
            font.pixelSize: 9
            color: VeskTheme.danger
        }
        Item { Layout.fillWidth: true }
        VeskMutedTextButton {
            text: L10n.string("停止")
            onClicked: sheet.model.stopDictation()
        }
    }


    // One goal: active box, text and note with their microphones, deadline, project, steps, status.
    component GoalCard: Rectangle {
        id: card
        property var goal: ({})
        readonly property bool dictating: goal.textDictating === true || goal.noteDictating === true
        readonly property real dim: goal.isActive ? 1 : 0.5
        objectName: "goalCard"
        implicitHeight: cardRow.implicitHeight + 24
        radius: 12
        color: VeskTheme.cardBg
        border.width: 1
        border.color: dictating ? VeskTheme.withOpacity(VeskTheme.danger, 0.5) : VeskTheme.withOpacity(VeskTheme.separator, 0.25)
        RowLayout {
            id: cardRow
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8
            VeskPressable {
                id: activeBox
                objectName: "goalActive"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 6
                padding: 2
                focusRadius: 4
                checkable: true
                checked: card.goal.isActive === true
                onToggled: sheet.model.setGoalActive(card.goal.id, checked)
                Accessible.name: L10n.string("参与建议筛选")
                VeskToolTip {
                    visible: !!parent && parent.hovered
                    text: L10n.string(card.goal.isActive ? "参与建议筛选" : "已暂停，不参与建议筛选")
                }
                contentItem: SystemSymbol {
                    name: activeBox.checked ? "checkmark.square.fill" : "square"
                    size: 16
                    color: activeBox.checked ? VeskTheme.accent : VeskTheme.textMuted
                }
                background: null
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                RowLayout {
                    spacing: 6
                    VeskInlineTextField {
                        objectName: "goalText"
                        Layout.fillWidth: true
                        opacity: card.dim
                        placeholderText: L10n.string("目标：一句话说清你要推进什么")
                        text: card.goal.text || ""
                        onTextEdited: sheet.model.setGoalText(card.goal.id, text)
                    }
                    MicButton {
                        active: card.goal.textDictating === true
                        help: active ? L10n.string("停止听写") : L10n.string("语音填写目标")
                        onClicked: sheet.model.toggleDictation(card.goal.id + "|text")
                    }
                }
                RowLayout {
                    spacing: 6
                    VeskInlineTextArea {
                        objectName: "goalNote"
                        Layout.fillWidth: true
                        opacity: card.dim
                        minimumLines: 1
                        maximumLines: 5
                        placeholderText: L10n.string("补充信息（可选）：交付物、验收标准、涉及的人和系统、现在卡在哪")
                        text: card.goal.note || ""
                        onEdited: (text) => sheet.model.setGoalNote(card.goal.id, text)
                    }
                    MicButton {
                        Layout.alignment: Qt.AlignTop
                        active: card.goal.noteDictating === true
                        help: active ? L10n.string("停止听写") : L10n.string("语音补充更多信息")
                        onClicked: sheet.model.toggleDictation(card.goal.id + "|note")
                    }
                }
                // Deadline
                RowLayout {
                    spacing: 8
                    opacity: card.dim
                    SystemSymbol { name: "calendar"; size: 10; color: card.goal.isOverdue ? VeskTheme.danger : VeskTheme.textMuted }
                    VeskPressable {
                        id: addDeadline
                        visible: !card.goal.hasDeadline
                        objectName: "addDeadline"
                        text: L10n.string("加截止日期")
                        Accessible.name: L10n.format("加截止日期：%@", [card.goal.text || L10n.string("未命名的目标")])
                        onClicked: sheet.model.addDeadline(card.goal.id)
                        contentItem: VeskText {
                            text: addDeadline.text
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            color: VeskTheme.accent
                        }
                        background: null
                    }
                    VeskInlineTextField {
                        visible: card.goal.hasDeadline === true
                        objectName: "deadlineDay"
                        implicitWidth: 96
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 4
                        bottomPadding: 4
                        font.pixelSize: 11
                        inputMask: "9999-99-99"
                        Accessible.name: L10n.string("截止日期")
                        text: card.goal.deadlineDay || ""
                        onEditingFinished: sheet.model.setDeadline(card.goal.id, text)
                    }
                    VeskText {
                        visible: card.goal.hasDeadline === true && card.goal.deadlineLabel !== ""
                        text: card.goal.deadlineLabel || ""
                        font.pixelSize: 9
                        color: card.goal.isOverdue ? VeskTheme.danger : VeskTheme.textSecondary
                    }
                    VeskPressable {
                        visible: card.goal.hasDeadline === true
                        VeskToolTip {
                            visible: !!parent && parent.hovered
                            text: L10n.string("清除截止日期")
                        }
                        Accessible.name: L10n.string("清除截止日期")
                        onClicked: sheet.model.clearDeadline(card.goal.id)
                        contentItem: SystemSymbol { name: "xmark.circle.fill"; size: 10; color: VeskTheme.textMuted }
                        background: null
                    }
                    Item { Layout.fillWidth: true }
                }
                // Project
                RowLayout {
                    spacing: 8
                    SystemSymbol { name: "folder"; size: 10; color: VeskTheme.textMuted }
                    // A plain button per card; the sheet's one chooser lists the projects.
                    VeskPressable {
                        id: projectButton
                        objectName: "projectPicker"
                        opensMenu: true
                        Layout.maximumWidth: 220
                        text: card.goal.projectName || ""
                        accessibleRole: Accessible.ComboBox
                        Accessible.name: L10n.string("项目")
                        leftPadding: 8
                        rightPadding: 6
                        topPadding: 3
                        bottomPadding: 3
                        onClicked: projectChooser.openFor(projectButton, card.goal.id, card.goal.projectID || "")
                        contentItem: RowLayout {
                            spacing: 4
                            VeskText {
                                Layout.fillWidth: true
                                text: projectButton.text
                                elide: Text.ElideRight
                                font.pixelSize: 11
                                color: VeskTheme.textPrimary
                            }
                            SystemSymbol { name: "chevron.down"; size: 8; color: VeskTheme.textMuted }
                        }
                        background: Rectangle {
                            radius: 6
                            color: VeskTheme.cardBg
                            border.width: 1
                            border.color: VeskTheme.separator
                        }
                    }
                    VeskText {
                        visible: card.goal.hasProject !== true
                        text: L10n.string("未归属项目的目标不会跨项目影响建议")
                        font.pixelSize: 9
                        color: VeskTheme.warning
                    }
                    Item { Layout.fillWidth: true }
                }
                // Steps
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    opacity: card.dim
                    RowLayout {
                        visible: card.goal.progressLabel !== ""
                        spacing: 6
                        VeskText {
                            text: card.goal.progressLabel || ""
                            font.pixelSize: 9
                            font.weight: Font.DemiBold
                            color: VeskTheme.textSecondary
                        }
                        // A thin track with its fill: the platform's progress bar drew an empty,
                        // framed box beside "0/3".
                        Rectangle {
                            objectName: "stepProgress"
                            Layout.alignment: Qt.AlignVCenter
                            implicitWidth: 120
                            implicitHeight: 4
                            radius: 2
                            color: VeskTheme.withOpacity(VeskTheme.textMuted, 0.18)
                            Rectangle {
                                width: parent.width * Math.max(0, Math.min(1, card.goal.progress || 0))
                                height: parent.height
                                radius: parent.radius
                                color: VeskTheme.accent
                            }
                        }
                    }
                    // The rows follow the goal's steps (one removed, one added): in a positioner,
                    // not right in this layout, which keeps the rows it lost until its next pass (a
                    // width change before that laid out the freed rows).
                    Column {
                        id: stepColumn
                        visible: stepRows.count > 0
                        Layout.fillWidth: true
                        spacing: 4
                        // Each change of the rows has the card's layouts measure them afresh: one
                        // that missed a change while the card was being made would hold its rows'
                        // old heights.
                        onImplicitHeightChanged: VeskLayouts.remeasure(stepColumn)
                        Repeater {
                            id: stepRows
                            model: (card.goal.steps || []).length
                            delegate: RowLayout {
                                id: stepRow
                                required property int index
                                readonly property var step: (card.goal.steps || [])[index] || ({})
                                x: 4
                                width: stepColumn.width - 4
                                spacing: 6
                                VeskPressable {
                                    objectName: "stepDone"
                                    accessibleRole: Accessible.CheckBox
                                    accessibleCheckable: true
                                    accessibleChecked: stepRow.step.isDone === true
                                    Accessible.name: stepRow.step.text || L10n.string("未命名的子目标")
                                    onClicked: sheet.model.toggleStep(card.goal.id, stepRow.step.id)
                                    contentItem: SystemSymbol {
                                        name: stepRow.step.isDone ? "checkmark.circle.fill" : "circle"
                                        size: 12
                                        color: stepRow.step.isDone ? VeskTheme.success : VeskTheme.textMuted
                                    }
                                    background: null
                                }
                                VeskInlineTextField {
                                    objectName: "stepText"
                                    Layout.fillWidth: true
                                    background: null
                                    padding: 0
                                    leftPadding: 0
                                    rightPadding: 0
                                    topPadding: 0
                                    bottomPadding: 0
                                    font.pixelSize: 11
                                    font.strikeout: stepRow.step.isDone === true
                                    color: stepRow.step.isDone ? VeskTheme.textMuted : VeskTheme.textPrimary
                                    placeholderText: L10n.string("这一步要做什么")
                                    placeholderTextColor: VeskTheme.textMuted
                                    text: stepRow.step.text || ""
                                    onTextEdited: sheet.model.setStepText(card.goal.id, stepRow.step.id, text)
                                }
                                Rectangle {
                                    visible: stepRow.step.observed === true
                                    implicitWidth: tag.implicitWidth + 8
                                    implicitHeight: tag.implicitHeight + 2
                                    radius: height / 2
                                    color: VeskTheme.withOpacity(VeskTheme.accent, 0.12)
                                    VeskText {
                                        id: tag
                                        anchors.centerIn: parent
                                        text: L10n.string("录屏发现")
                                        font.pixelSize: 8
                                        font.weight: Font.DemiBold
                                        color: VeskTheme.accent
                                    }
                                }
                                VeskPressable {
                                    objectName: "removeStep"
                                    // Named with its step: a goal's steps each have one.
                                    Accessible.name: L10n.format("删除：%@", [stepRow.step.text || L10n.string("未命名的子目标")])
                                    onClicked: sheet.model.removeStep(card.goal.id, stepRow.step.id)
                                    contentItem: SystemSymbol { name: "xmark"; size: 8; color: VeskTheme.textMuted }
                                    background: null
                                }
                            }
                        }
                    }
                    VeskPressable {
                        id: addStep
                        objectName: "addStep"
                        Layout.leftMargin: 4
                        text: L10n.string("拆一步子目标")
                        Accessible.name: L10n.format("拆一步子目标：%@", [card.goal.text || L10n.string("未命名的目标")])
                        onClicked: sheet.model.addStep(card.goal.id)
                        contentItem: RowLayout {
                            spacing: 3
                            SystemSymbol { name: "plus"; size: 8; color: VeskTheme.textMuted }
                            VeskText { text: addStep.text; font.pixelSize: 10; color: VeskTheme.textMuted }
                        }
                        background: null
                    }
                }
                // Status
                RowLayout {
                    spacing: 8
                    VeskText {
                        text: card.goal.stateWord || ""
                        font.pixelSize: 9
                        font.weight: Font.DemiBold
                        color: card.goal.isActive ? VeskTheme.success : VeskTheme.textMuted
                    }
                    VeskText {
                        text: card.goal.freshness || ""
                        font.pixelSize: 9
                        color: card.goal.isStale ? VeskTheme.warning : VeskTheme.textMuted
                    }
                    Item { Layout.fillWidth: true }
                    VeskPressable {
                        objectName: "deleteGoal"
                        VeskToolTip {
                            visible: !!parent && parent.hovered
                            text: L10n.string("删除这条目标")
                        }
                        Accessible.name: L10n.format("删除这条目标：%@", [card.goal.text || L10n.string("未命名的目标")])
                        onClicked: sheet.model.deleteGoal(card.goal.id)
                        contentItem: SystemSymbol { name: "trash"; size: 10; color: VeskTheme.textMuted }
                        background: null
                    }
                }
                LiveTranscript {
                    Layout.fillWidth: true
                    visible: card.dictating
                }
            }
        }
    }

    // The project chooser of every card: "待确认" first, then the projects of the relationship
    // memory, read when it opens.
    VeskPopover {
        id: projectChooser
        objectName: "projectChooser"
        title: L10n.string("项目")
        property string goalID
        property string current
        function openFor(button, goalID, current) {
            projectChooser.goalID = goalID
            projectChooser.current = current
            const at = button.mapToItem(sheet, 0, button.height)
            projectChooser.x = Math.max(8, Math.min(at.x, sheet.width - projectChooser.width - 8))
            projectChooser.y = Math.max(8, Math.min(at.y, sheet.height - projectChooser.height - 8))
            projectChooser.open()
        }
        width: 240
        height: Math.min(320, chooserList.contentHeight + topPadding + bottomPadding)
        contentItem: ListView {
            id: chooserList
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: projectChooser.visible ? sheet.model.projects : []
            ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }
            delegate: ItemDelegate {
                required property var modelData
                width: ListView.view.width
                text: modelData.name
                font.pixelSize: 11
                highlighted: modelData.id === projectChooser.current
                onClicked: {
                    sheet.model.setGoalProject(projectChooser.goalID, modelData.id)
                    projectChooser.close()
                }
            }
        }
    }

    Component.onCompleted: sheet.model.opened()
    Component.onDestruction: sheet.model.closed()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.margins: 16
            spacing: 4
            RowLayout {
                VeskText {
                    text: L10n.string("我的目标")
                    font.pixelSize: 20
                    font.bold: true
                    color: VeskTheme.textPrimary
                }
                Item { Layout.fillWidth: true }
                VeskGoldCapsuleButton {
                    objectName: "goalsDone"
                    compact: true
                    text: L10n.string("完成")
                    onClicked: sheet.done()
                }
            }
            VeskText {
                Layout.fillWidth: true
                text: L10n.string("目标只用来筛建议，不会变成任务。Vesk 仍然自己从屏幕识别待办，但对不上任何目标的会被丢掉。")
                font.pixelSize: 11
                color: VeskTheme.textSecondary
                wrapMode: Text.Wrap
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: VeskTheme.separator }

        // The goals as a view that makes only the cards on screen; the brain dump above them
        // scrolls with them. Its rows follow the goals by their ids, so a goal deleted takes only
        // its own card away and the cards above it stay where they are.
        ListView {
            id: scroller
            objectName: "goalsList"
            // The last goal or the last card's step removed, scrolled to the end, moves no card.
            VeskKeepRowsInPlace {}
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AlwaysOn }
            // No current card: a view keeps its current item alive wherever it is.
            currentIndex: -1
            highlightFollowsCurrentItem: false
            cacheBuffer: 200
            spacing: 12
            model: sheet.model.goalList
            header: Item {
                width: ListView.view.width
                implicitHeight: headColumn.implicitHeight + 28
                height: implicitHeight
                ColumnLayout {
                    id: headColumn
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 12

                    // --- Brain dump ---
                    Rectangle {
                        objectName: "brainDumpCard"
                        Layout.fillWidth: true
                        implicitHeight: dump.implicitHeight + 24
                        radius: 12
                        color: VeskTheme.cardBg
                        border.width: 1
                        border.color: sheet.model.dictationTarget === "__braindump__"
                                      ? VeskTheme.withOpacity(VeskTheme.danger, 0.5) : VeskTheme.withOpacity(VeskTheme.accent, 0.25)
                        ColumnLayout {
                            id: dump
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 8
                            RowLayout {
                                spacing: 6
                                SystemSymbol { name: "text.badge.plus"; size: 11; color: VeskTheme.accent }
                                VeskText {
                                    text: L10n.string("一次说清你要推进的事")
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                    color: VeskTheme.textPrimary
                                }
                            }
                            VeskText {
                                Layout.fillWidth: true
                                // The microphone is offered only where this machine can dictate.
                                text: sheet.model.dictationReady
                                      ? L10n.string("打字或点麦克风说一大段，几件事、带时间都行（如「把评测报告下周三前收尾，另外规划多模态方向」）。点「拆成目标」，Vesk 会自动切成多条并识别截止日期。")
                                      : L10n.string("打字写下一大段，几件事、带时间都行（如「把评测报告下周三前收尾，另外规划多模态方向」）。点「拆成目标」，Vesk 会自动切成多条并识别截止日期。")
                                font.pixelSize: 10
                                color: VeskTheme.textMuted
                                wrapMode: Text.Wrap
                            }
                            RowLayout {
                                spacing: 6
                                VeskInlineTextArea {
                                    objectName: "brainDumpField"
                                    Layout.fillWidth: true
                                    minimumLines: 3
                                    maximumLines: 8
                                    placeholderText: sheet.model.dictationReady ? L10n.string("在这里说 / 写你要推进的事…")
                                                                                : L10n.string("在这里写你要推进的事…")
                                    text: sheet.model.brainDump
                                    onEdited: (text) => sheet.model.brainDump = text
                                }
                                MicButton {
                                    Layout.alignment: Qt.AlignTop
                                    active: sheet.model.dictationTarget === "__braindump__"
                                    help: active ? L10n.string("停止听写") : L10n.string("语音输入")
                                    onClicked: sheet.model.toggleDictation("__braindump__")
                                }
                            }
                            LiveTranscript {
                                Layout.fillWidth: true
                                visible: sheet.model.dictationTarget === "__braindump__"
                            }
                            RowLayout {
                                spacing: 8
                                VeskPressable {
                                    id: splitButton
                                    objectName: "splitButton"
                                    text: sheet.model.isParsing ? L10n.string("拆分中…") : L10n.string("拆成目标")
                                    enabled: sheet.model.canSplit && !sheet.model.isParsing
                                    leftPadding: 14
                                    rightPadding: 14
                                    topPadding: 6
                                    bottomPadding: 6
                                    onClicked: sheet.model.splitBrainDump()
                                    contentItem: RowLayout {
                                        spacing: 5
                                        BusyIndicator { visible: sheet.model.isParsing; running: visible; implicitWidth: 12; implicitHeight: 12 }
                                        SystemSymbol { visible: !sheet.model.isParsing; name: "wand.and.stars"; size: 11; color: "white" }
                                        VeskText {
                                            text: splitButton.text
                                            font.pixelSize: 11
                                            font.weight: Font.DemiBold
                                            color: "white"
                                        }
                                    }
                                    background: Rectangle {
                                        radius: height / 2
                                        color: splitButton.enabled ? VeskTheme.accent : VeskTheme.withOpacity(VeskTheme.accent, 0.4)
                                    }
                                }
                                VeskPressable {
                                    id: manualButton
                                    objectName: "addGoalButton"
                                    text: L10n.string("手动加一条")
                                    leftPadding: 10
                                    rightPadding: 10
                                    topPadding: 6
                                    bottomPadding: 6
                                    onClicked: sheet.model.addEmptyGoal()
                                    contentItem: RowLayout {
                                        spacing: 4
                                        SystemSymbol { name: "plus"; size: 10; color: VeskTheme.textSecondary }
                                        VeskText { text: manualButton.text; font.pixelSize: 11; color: VeskTheme.textSecondary }
                                    }
                                    background: Rectangle { radius: height / 2; color: VeskTheme.hoverBg }
                                }
                                Item { Layout.fillWidth: true }
                                VeskText {
                                    objectName: "splitToast"
                                    visible: sheet.model.splitToast !== ""
                                    text: sheet.model.splitToast
                                    font.pixelSize: 10
                                    color: VeskTheme.success
                                }
                            }
                            VeskText {
                                objectName: "availabilityHint"
                                Layout.fillWidth: true
                                text: sheet.model.availabilityHint
                                font.pixelSize: 9
                                wrapMode: Text.Wrap
                                color: sheet.model.availabilityTone === "danger" ? VeskTheme.danger
                                     : sheet.model.availabilityTone === "warning" ? VeskTheme.warning : VeskTheme.textMuted
                            }
                        }
                    }

                    VeskText {
                        visible: sheet.model.goalCount > 0
                        text: L10n.format("目标（%lld）", [sheet.model.goalCount])
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: VeskTheme.textSecondary
                    }
                }
            }
            delegate: Item {
                id: goalSlot
                required property var modelData
                width: ListView.view.width
                implicitHeight: goalCard.implicitHeight
                height: implicitHeight
                GoalCard {
                    id: goalCard
                    x: 16
                    width: parent.width - 32
                    goal: goalSlot.modelData
                }
            }
            footer: Item { width: 1; height: 16 }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: VeskTheme.separator }
        VeskText {
            objectName: "saveError"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            visible: sheet.model.saveError !== ""
            text: sheet.model.saveError
            font.pixelSize: 11
            wrapMode: Text.Wrap
            color: VeskTheme.danger
        }
        VeskText {
            objectName: "recomputeNote"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            visible: sheet.model.recomputeNote !== ""
            text: sheet.model.recomputeNote
            font.pixelSize: 11
            wrapMode: Text.Wrap
            color: VeskTheme.warning
        }
        RowLayout {
            Layout.margins: 16
            spacing: 12
            VeskText {
                objectName: "footerStatus"
                Layout.fillWidth: true
                text: sheet.model.footerStatus
                font.pixelSize: 11
                wrapMode: Text.Wrap
                color: sheet.model.activeGoalCount === 0 ? VeskTheme.warning : VeskTheme.textSecondary
            }
            VeskPressable {
                id: recompute
                objectName: "recomputeButton"
                text: sheet.model.isRecomputing ? L10n.string("重算中…") : L10n.string("按目标重算建议")
                enabled: sheet.model.canRecompute
                opacity: enabled || sheet.model.isRecomputing ? 1 : 0.5
                leftPadding: 12
                rightPadding: 12
                topPadding: 6
                bottomPadding: 6
                VeskToolTip {
                    visible: !!parent && parent.hovered
                    text: L10n.string("只重跑「综合」一步，不重跑帧分析，几秒就能看到按新目标生成的建议")
                }
                onClicked: sheet.model.recompute()
                contentItem: RowLayout {
                    spacing: 4
                    BusyIndicator { visible: sheet.model.isRecomputing; running: visible; implicitWidth: 12; implicitHeight: 12 }
                    SystemSymbol { visible: !sheet.model.isRecomputing; name: "arrow.triangle.2.circlepath"; size: 10; color: VeskTheme.accent }
                    VeskText {
                        text: recompute.text
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: VeskTheme.accent
                    }
                }
                background: Rectangle { radius: height / 2; color: VeskTheme.withOpacity(VeskTheme.accent, 0.12) }
            }
        }
    }
}
