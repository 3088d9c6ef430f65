import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The add-task sheet: one line of text for the anchor day; Return or "添加任务" submits, the
// parse's progress and failure show here and the text stays until the task was added.
Rectangle {
    id: sheet
    required property DayListModel list
    color: VeskTheme.windowBg
    implicitWidth: 400
    implicitHeight: body.implicitHeight

    function focusInput() { input.forceActiveFocus() }

    ColumnLayout {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 16
            VeskPressable {
                objectName: "addTaskClose"
                text: L10n.string("关闭")
                implicitWidth: 28
                implicitHeight: 28
                focusRadius: 14
                onClicked: sheet.list.showAddTaskSheet = false
                contentItem: SystemSymbol { name: "xmark"; size: 12; font.weight: Font.Bold; color: VeskTheme.textSecondary }
                background: Rectangle { radius: 14; color: VeskTheme.hoverBg }
            }
            Item { Layout.fillWidth: true }
            VeskText {
                objectName: "sheetDate"
                text: sheet.list.sheetDateText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: VeskTheme.textSecondary
            }
            Item { Layout.fillWidth: true }
            Item { implicitWidth: 28; implicitHeight: 28 }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            implicitHeight: inputRow.implicitHeight + 32
            radius: 12
            color: VeskTheme.cardBg
            border.width: 1
            border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.3)
            RowLayout {
                id: inputRow
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12
                Rectangle {
                    implicitWidth: 44
                    implicitHeight: 44
                    radius: 10
                    color: VeskTheme.withOpacity(VeskTheme.accent, 0.1)
                    SystemSymbol { anchors.centerIn: parent; name: "text.badge.plus"; size: 20; color: VeskTheme.accent }
                }
                TextField {
                    id: input
                    objectName: "addTaskInput"
                    Layout.fillWidth: true
                    placeholderText: L10n.string("输入新任务...")
                    Accessible.name: placeholderText
                    text: sheet.list.inputText
                    font.pixelSize: 14
                    background: null
                    onTextEdited: sheet.list.inputText = text
                    onAccepted: sheet.list.submitInput()
                }
            }
        }
        RowLayout {
            objectName: "parsing"
            visible: sheet.list.isParsingInput
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            BusyIndicator { running: parent.visible; implicitWidth: 14; implicitHeight: 14; padding: 0 }
            VeskText { text: L10n.string("正在解析..."); font.pixelSize: 11; color: VeskTheme.textSecondary }
        }
        VeskText {
            objectName: "inputError"
            visible: text.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            text: sheet.list.inputError
            font.pixelSize: 11
            color: VeskTheme.danger
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        VeskPressable {
            id: submit
            objectName: "addTaskSubmit"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 20
            enabled: sheet.list.canSubmit
            text: L10n.string("添加任务")
            topPadding: 12
            bottomPadding: 12
            onClicked: sheet.list.submitInput()
            contentItem: VeskText {
                text: submit.text
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: "white"
                horizontalAlignment: Text.AlignHCenter
            }
            background: Rectangle {
                radius: 12
                color: VeskTheme.accent
                opacity: sheet.list.inputText.trim().length === 0 ? 0.4 : 1
            }
        }
    }
}
