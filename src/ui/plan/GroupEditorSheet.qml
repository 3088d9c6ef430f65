import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// "重命名任务组": a new title for the group; the members stay as they are.
Rectangle {
    id: sheet
    required property DayListModel list
    color: VeskTheme.windowBg
    implicitWidth: 420
    implicitHeight: body.implicitHeight + 48

    function focusInput() { field.forceActiveFocus() }

    ColumnLayout {
        id: body
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12
        VeskText {
            text: L10n.string("重命名任务组")
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: VeskTheme.textPrimary
            Accessible.role: Accessible.Heading
        }
        VeskText {
            Layout.fillWidth: true
            text: L10n.string("只改分组标题；成员任务的状态、日程和执行记录都不会改变。")
            font.pixelSize: 11
            color: VeskTheme.textSecondary
            wrapMode: Text.Wrap
        }
        VeskInlineTextField {
            id: field
            objectName: "groupTitleField"
            Layout.fillWidth: true
            placeholderText: L10n.string("任务组名称")
            text: sheet.list.groupTitleDraft
            onTextEdited: sheet.list.groupTitleDraft = text
            onAccepted: sheet.list.saveGroupTitle()
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            VeskMutedTextButton {
                objectName: "groupCancel"
                text: L10n.string("取消")
                onClicked: sheet.list.showGroupEditor = false
            }
            VeskOutlineCapsuleButton {
                objectName: "groupSave"
                compact: true
                enabled: sheet.list.canSaveGroupTitle
                opacity: enabled ? 1 : 0.5
                text: L10n.string("保存")
                onClicked: sheet.list.saveGroupTitle()
            }
        }
    }
}
