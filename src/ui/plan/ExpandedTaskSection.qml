import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The open card's sub-steps (tick, remove, add), "补充上下文与完成标准" for a suggested item that
// lacks its evidence or expected output, and its delete button.
ColumnLayout {
    id: section
    required property DayListModel list
    required property var item
    spacing: 8

    Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 12
        implicitHeight: 1
        color: VeskTheme.separator
    }
    Repeater {
        model: section.item.subtasks
        delegate: RowLayout {
            id: step
            required property var modelData
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 12
            spacing: 8
            VeskPressable {
                objectName: "stepToggle:" + step.modelData.id
                text: step.modelData.title
                onClicked: section.list.toggleSubTask(section.item.id, step.modelData.id)
                contentItem: SystemSymbol {
                    name: step.modelData.isDone ? "checkmark.square.fill" : "square"
                    size: 14
                    color: step.modelData.isDone ? VeskTheme.success : VeskTheme.textMuted
                }
            }
            VeskText {
                Layout.fillWidth: true
                text: step.modelData.title
                font.pixelSize: 12
                font.strikeout: step.modelData.isDone
                color: step.modelData.isDone ? VeskTheme.textMuted : VeskTheme.textPrimary
                wrapMode: Text.Wrap
            }
            VeskPressable {
                objectName: "stepRemove:" + step.modelData.id
                text: L10n.string("删除子步骤")
                onClicked: section.list.removeSubTask(section.item.id, step.modelData.id)
                contentItem: SystemSymbol { name: "xmark"; size: 10; color: VeskTheme.textMuted }
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 12
        spacing: 6
        TextField {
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
    VeskPressable {
        id: fillIn
        objectName: "fillInContext"
        visible: section.item.needsContext === true
        Layout.leftMargin: 16
        text: L10n.string("补充上下文与完成标准")
        onClicked: section.list.openEditor(section.item.id)
        contentItem: VeskText { text: fillIn.text; font.pixelSize: 11; font.weight: Font.DemiBold; color: VeskTheme.accent }
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 12
        Layout.bottomMargin: 12
        VeskPressable {
            id: deleteButton
            objectName: "deleteItem"
            text: L10n.string("删除")
            leftPadding: 10
            rightPadding: 10
            topPadding: 5
            bottomPadding: 5
            onClicked: section.list.deleteItem(section.item.id)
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
        Item { Layout.fillWidth: true }
    }
}
