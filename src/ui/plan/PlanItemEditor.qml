import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The plan item editor sheet: title, start, duration and reminder, the attributes, sub-steps,
// completion criteria and notes, and delete with its confirmation. Edits stay here until "保存";
// Return in a one-line field saves, Esc closes without saving.
Rectangle {
    id: sheet
    required property PlanItemEditorModel editor
    color: VeskTheme.windowBg
    implicitWidth: 560
    implicitHeight: 640

    // The room the editor's own sheets may take: the plan screen's where the editor opens over it,
    // its own where it stands alone.
    property real sheetRoomWidth: width
    property real sheetRoomHeight: height

    // The title opens at its start: set from the item, the field's cursor stands at the end and
    // a long title would show only its last words.
    function focusFirst() {
        titleField.cursorPosition = 0
        titleField.forceActiveFocus()
    }
    function save() { sheet.editor.save() }

    component SectionCard: Rectangle {
        default property alias content: body.data
        property real spacing: 8
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 32
        radius: 10
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.6)
        ColumnLayout {
            id: body
            x: 16
            y: 16
            width: parent.width - 32
            spacing: parent.spacing
        }
    }
    component Heading: VeskText {
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: VeskTheme.textPrimary
    }
    component RowLabel: VeskText {
        Layout.preferredWidth: 64
        font.pixelSize: 11
        color: VeskTheme.textSecondary
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 24
            Layout.bottomMargin: 12
            spacing: 12
            VeskText {
                text: L10n.string("编辑任务")
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
            }
            Item { Layout.fillWidth: true }
            VeskPressable {
                id: saveButton
                objectName: "editorSave"
                text: L10n.string("保存")
                leftPadding: 14
                rightPadding: 14
                topPadding: 5
                bottomPadding: 5
                focusRadius: 6
                onClicked: sheet.save()
                contentItem: VeskText { text: saveButton.text; font.pixelSize: 12; font.weight: Font.DemiBold; color: VeskTheme.onAccent }
                background: Rectangle { radius: 6; color: VeskTheme.accent }
            }
            VeskPressable {
                id: cancelButton
                objectName: "editorCancel"
                text: L10n.string("取消")
                leftPadding: 14
                rightPadding: 14
                topPadding: 5
                bottomPadding: 5
                focusRadius: 6
                onClicked: sheet.editor.cancel()
                contentItem: VeskText { text: cancelButton.text; font.pixelSize: 12; color: VeskTheme.textPrimary }
                background: Rectangle { radius: 6; color: VeskTheme.cardBg; border.width: 1; border.color: VeskTheme.separator }
            }
        }
        NoticeLine {
            objectName: "editorError"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            // It answers the sheet's own Save or Delete, under the pointer that pressed it.
            area: null
            text: sheet.editor.error
        }

        Flickable {
            id: scroller
            objectName: "editorScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: column.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AlwaysOn }
            // Tab through the fields scrolls each one into view.
            VeskFocusInView {}
            // A step removed, scrolled to the end, moves none of the steps above it.
            VeskKeepRowsInPlace {}

            ColumnLayout {
                id: column
                x: 24
                y: 24
                width: scroller.width - 48
                spacing: 16

                SectionCard {
                    Heading { text: L10n.string("任务名称") }
                    VeskInlineTextField {
                        font.pixelSize: 13
                        selectByMouse: true
                        onAccepted: sheet.save()
                        id: titleField
                        objectName: "editorTitle"
                        Accessible.name: L10n.string("任务名称")
                        Layout.fillWidth: true
                        placeholderText: L10n.string("任务标题")
                        text: sheet.editor.title
                        onTextEdited: sheet.editor.title = text
                    }
                }

                SectionCard {
                    Heading { text: L10n.string("时间安排") }
                    RowLayout {
                        spacing: 12
                        RowLabel { text: L10n.string("开始时间") }
                        VeskInlineTextField {
                            font.pixelSize: 13
                            selectByMouse: true
                            onAccepted: sheet.save()
                            objectName: "editorDate"
                            Accessible.name: L10n.string("开始日期")
                            implicitWidth: 110
                            inputMask: "9999-99-99"
                            text: sheet.editor.dateText
                            onTextEdited: sheet.editor.dateText = text
                        }
                        VeskInlineTextField {
                            font.pixelSize: 13
                            selectByMouse: true
                            onAccepted: sheet.save()
                            objectName: "editorTime"
                            Accessible.name: L10n.string("开始时刻")
                            implicitWidth: 64
                            inputMask: "99:99"
                            text: sheet.editor.timeText
                            onTextEdited: sheet.editor.timeText = text
                        }
                    }
                    // The rows with a note that wraps are positioners: a row layout kept the
                    // note's height from the sheet's first width, and drew the next row over
                    // this one's field.
                    Row {
                        id: durationRow
                        Layout.fillWidth: true
                        spacing: 12
                        RowLabel { width: 64; anchors.verticalCenter: parent.verticalCenter; text: L10n.string("预计时长") }
                        VeskInlineTextField {
                            anchors.verticalCenter: parent.verticalCenter
                            font.pixelSize: 13
                            selectByMouse: true
                            onAccepted: sheet.save()
                            objectName: "editorMinutes"
                            Accessible.name: L10n.string("预计时长")
                            implicitWidth: 60
                            placeholderText: L10n.string("分钟")
                            text: sheet.editor.estimatedMinutes
                            onTextEdited: sheet.editor.estimatedMinutes = text
                        }
                        VeskText { anchors.verticalCenter: parent.verticalCenter; text: L10n.string("分钟"); font.pixelSize: 11; color: VeskTheme.textSecondary }
                        VeskText {
                            objectName: "editorDurationHint"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.max(0, durationRow.width - x)
                            text: sheet.editor.durationHint
                            font.pixelSize: 9
                            wrapMode: Text.Wrap
                            color: VeskTheme.textMuted
                        }
                    }
                    Row {
                        id: reminderRow
                        Layout.fillWidth: true
                        spacing: 12
                        RowLabel { width: 64; anchors.verticalCenter: parent.verticalCenter; text: L10n.string("提醒") }
                        // The reminder's choices in the kit's menu, under the capsule that names the
                        // one chosen.
                        VeskOutlineCapsuleButton {
                            id: reminder
                            objectName: "editorReminder"
                            opensMenu: true
                            anchors.verticalCenter: parent.verticalCenter
                            compact: true
                            text: {
                                const choices = sheet.editor.reminderChoices
                                for (let i = 0; i < choices.length; ++i) {
                                    if (choices[i].value === sheet.editor.reminderMinutes)
                                        return choices[i].text
                                }
                                return L10n.format("提前 %lld 分钟", [sheet.editor.reminderMinutes])
                            }
                            onClicked: reminderMenu.popup(reminder, 0, reminder.height)
                            VeskMenu {
                                id: reminderMenu
                                objectName: "reminderMenu"
                                title: L10n.string("提醒")
                                Repeater {
                                    model: sheet.editor.reminderChoices
                                    delegate: VeskMenu.Entry {
                                        required property var modelData
                                        text: modelData.text
                                        onTriggered: sheet.editor.reminderMinutes = modelData.value
                                    }
                                }
                            }
                        }
                        VeskText {
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.max(0, reminderRow.width - x)
                            text: L10n.string("保存后随任务一起记录")
                            font.pixelSize: 10
                            wrapMode: Text.Wrap
                            color: VeskTheme.textSecondary
                        }
                    }
                }

                SectionCard {
                    id: attributes
                    // The four labels go above their tracks alike where one track does not fit on
                    // one line beside its label (in the card's width: a stacked row is only as wide
                    // as its track).
                    readonly property bool stacked: Math.max(categoryTrack.trackWidth, statusTrack.trackWidth,
                                                             priorityTrack.trackWidth, energyTrack.trackWidth)
                                                    + 64 + 12 > width - 32
                    spacing: 12
                    Heading { text: L10n.string("属性") }
                    EditorSegments {
                        id: categoryTrack
                        Layout.fillWidth: true
                        stacked: attributes.stacked
                        label: L10n.string("分类")
                        name: "category"
                        choices: sheet.editor.categoryChoices
                        value: sheet.editor.category
                        onPicked: (value) => sheet.editor.category = value
                    }
                    EditorSegments {
                        id: statusTrack
                        Layout.fillWidth: true
                        stacked: attributes.stacked
                        label: L10n.string("状态")
                        name: "status"
                        choices: sheet.editor.statusChoices
                        value: sheet.editor.status
                        onPicked: (value) => sheet.editor.status = value
                    }
                    EditorSegments {
                        id: priorityTrack
                        Layout.fillWidth: true
                        stacked: attributes.stacked
                        label: L10n.string("优先级")
                        name: "priority"
                        choices: sheet.editor.levelChoices
                        value: sheet.editor.priority
                        onPicked: (value) => sheet.editor.priority = value
                    }
                    EditorSegments {
                        id: energyTrack
                        Layout.fillWidth: true
                        stacked: attributes.stacked
                        label: L10n.string("能量")
                        name: "energy"
                        choices: sheet.editor.levelChoices
                        value: sheet.editor.energyLevel
                        onPicked: (value) => sheet.editor.energyLevel = value
                    }
                }

                SectionCard {
                    RowLayout {
                        Layout.fillWidth: true
                        Heading { text: L10n.string("子任务") }
                        Item { Layout.fillWidth: true }
                        VeskText {
                            objectName: "editorProgress"
                            text: sheet.editor.subtaskProgress
                            font.pixelSize: 11
                            color: VeskTheme.textSecondary
                        }
                    }
                    // The steps are made again with each change (a step added, ticked or taken
                    // away): in a positioner, not right in the card's layout, which keeps the rows
                    // it lost until its next pass (a width change before that laid out the freed
                    // rows).
                    Column {
                        id: stepColumn
                        visible: sheet.editor.subtasks.length > 0
                        Layout.fillWidth: true
                        spacing: 8
                        Repeater {
                            model: sheet.editor.subtasks
                            // Placed by anchors: a row layout keeps a wrapped title's first height
                            // (taken before the sheet's width settled, or before the sheet was resized)
                            // and draws its controls over the next step's.
                            delegate: Item {
                                id: step
                                required property var modelData
                                width: stepColumn.width
                                implicitHeight: Math.max(stepTitle.implicitHeight, stepToggle.implicitHeight, stepActions.implicitHeight)
                                VeskPressable {
                                    id: stepToggle
                                    objectName: "editorStepToggle:" + step.modelData.id
                                    anchors.left: parent.left
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: step.modelData.title
                                    focusRadius: 8
                                    accessibleRole: Accessible.CheckBox
                                    accessibleCheckable: true
                                    accessibleChecked: step.modelData.isDone === true
                                    onClicked: sheet.editor.toggleSubTask(step.modelData.id)
                                    contentItem: SystemSymbol {
                                        name: step.modelData.isDone ? "checkmark.circle.fill" : "circle"
                                        size: 14
                                        color: step.modelData.isDone ? VeskTheme.success : VeskTheme.textSecondary
                                    }
                                }
                                VeskText {
                                    id: stepTitle
                                    anchors.left: stepToggle.right
                                    anchors.leftMargin: 8
                                    anchors.right: stepActions.left
                                    anchors.rightMargin: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: step.modelData.title
                                    font.pixelSize: 13
                                    font.strikeout: step.modelData.isDone
                                    wrapMode: Text.Wrap
                                    color: step.modelData.isDone ? VeskTheme.textSecondary : VeskTheme.textPrimary
                                }
                                Row {
                                    id: stepActions
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 8
                                    VeskPressable {
                                        objectName: "editorStepRun:" + step.modelData.id
                                        visible: step.modelData.hasAction && sheet.editor.execution !== null
                                        enabled: visible && !sheet.editor.execution.isExecuting
                                        text: L10n.string("执行")
                                        // Named with its step, as each step's controls are.
                                        Accessible.name: L10n.format("执行：%@", [step.modelData.title])
                                        focusRadius: 8
                                        onClicked: sheet.editor.execution.requestRun(step.modelData.id)
                                        contentItem: SystemSymbol { name: "play.circle"; size: 13; color: VeskTheme.accent }
                                    }
                                    VeskPressable {
                                        objectName: "editorStepRemove:" + step.modelData.id
                                        text: L10n.string("删除子步骤")
                                        Accessible.name: L10n.format("删除子步骤：%@", [step.modelData.title])
                                        focusRadius: 8
                                        onClicked: sheet.editor.removeSubTask(step.modelData.id)
                                        contentItem: SystemSymbol { name: "xmark.circle"; size: 12; color: VeskTheme.textSecondary }
                                    }
                                }
                            }
                        }
                    }
                    Loader {
                        Layout.fillWidth: true
                        active: sheet.editor.decomposition !== null
                        visible: active
                        sourceComponent: SubStepAgentSection {
                            decomposition: sheet.editor.decomposition
                            execution: sheet.editor.execution
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: addRow.implicitHeight + 16
                        radius: 8
                        color: VeskTheme.windowBg
                        RowLayout {
                            id: addRow
                            x: 8
                            y: 8
                            width: parent.width - 16
                            spacing: 8
                            VeskInlineTextField {
                                objectName: "editorNewStep"
                                Accessible.name: L10n.string("添加子任务")
                                Layout.fillWidth: true
                                placeholderText: L10n.string("添加子任务…")
                                font.pixelSize: 13
                                text: sheet.editor.newSubTaskTitle
                                onTextEdited: sheet.editor.newSubTaskTitle = text
                                onAccepted: sheet.editor.addSubTask()
                            }
                            VeskPressable {
                                objectName: "editorAddStep"
                                visible: sheet.editor.newSubTaskTitle.length > 0
                                text: L10n.string("添加子任务")
                                focusRadius: 8
                                onClicked: sheet.editor.addSubTask()
                                contentItem: SystemSymbol { name: "plus.circle.fill"; size: 15; color: VeskTheme.accent }
                            }
                        }
                    }
                }

                SectionCard {
                    Heading { text: L10n.string("完成标准") }
                    VeskInlineTextField {
                        font.pixelSize: 13
                        selectByMouse: true
                        onAccepted: sheet.save()
                        objectName: "editorDeliverable"
                        Accessible.name: L10n.string("完成标准")
                        Layout.fillWidth: true
                        placeholderText: L10n.string("任务完成时应得到什么可检查的结果")
                        text: sheet.editor.deliverable
                        onTextEdited: sheet.editor.deliverable = text
                    }
                }

                SectionCard {
                    Heading { text: L10n.string("备注") }
                    VeskInlineTextArea {
                        objectName: "editorNotes"
                        Layout.fillWidth: true
                        minimumLines: 3
                        maximumLines: 8
                        accessibleName: L10n.string("备注")
                        text: sheet.editor.detail
                        onEdited: (text) => { if (text !== sheet.editor.detail) sheet.editor.detail = text }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    Item { Layout.fillWidth: true }
                    VeskPressable {
                        id: deleteButton
                        objectName: "editorDelete"
                        text: L10n.string("删除任务")
                        focusRadius: 6
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 4
                        bottomPadding: 4
                        onClicked: sheet.editor.requestDelete()
                        contentItem: Row {
                            spacing: 4
                            SystemSymbol { name: "trash"; size: 11; color: VeskTheme.danger }
                            VeskText { text: deleteButton.text; font.pixelSize: 11; color: VeskTheme.danger }
                        }
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }
    }

    // The delete confirmation.
    VeskSheet {
        objectName: "editorDeleteConfirmation"
        title: L10n.string("确认删除")
        modal: true
        focus: true
        anchors.centerIn: parent
        padding: 20
        width: Math.min(360, sheet.width - 40)
        visible: sheet.editor.showDeleteConfirmation
        // The keys start on 取消: a Return or Space meant for the page behind deletes nothing.
        onOpened: keepButton.forceActiveFocus(Qt.PopupFocusReason)
        onClosed: sheet.editor.cancelDelete()
        background: Rectangle { radius: 12; color: VeskTheme.cardBg; border.width: 1; border.color: VeskTheme.separator }
        contentItem: ColumnLayout {
            spacing: 12
            VeskText {
                text: L10n.string("确认删除")
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
            }
            VeskText {
                objectName: "editorDeleteMessage"
                Layout.fillWidth: true
                text: sheet.editor.deleteMessage
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: VeskTheme.textSecondary
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Item { Layout.fillWidth: true }
                VeskPressable {
                    id: keepButton
                    objectName: "editorDeleteCancel"
                    text: L10n.string("取消")
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 5
                    bottomPadding: 5
                    focusRadius: 6
                    onClicked: sheet.editor.cancelDelete()
                    contentItem: VeskText { text: keepButton.text; font.pixelSize: 12; color: VeskTheme.textPrimary }
                    background: Rectangle { radius: 6; color: VeskTheme.windowBg; border.width: 1; border.color: VeskTheme.separator }
                }
                VeskPressable {
                    id: confirmButton
                    objectName: "editorDeleteConfirm"
                    text: L10n.string("删除")
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 5
                    bottomPadding: 5
                    focusRadius: 6
                    onClicked: sheet.editor.confirmDelete()
                    contentItem: VeskText { text: confirmButton.text; font.pixelSize: 12; font.weight: Font.DemiBold; color: "white" }
                    background: Rectangle { radius: 6; color: VeskTheme.danger }
                }
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: sheet.editor.decomposition !== null
        sourceComponent: EditorAgentSheets {
            decomposition: sheet.editor.decomposition
            execution: sheet.editor.execution
            roomWidth: sheet.sheetRoomWidth
            roomHeight: sheet.sheetRoomHeight
        }
    }
}
