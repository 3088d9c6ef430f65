import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// Renames one conversation: the name field (focused, at most 60 characters), its count, why a save
// did nothing, and "取消" (Esc) and "保存" (Return).
ColumnLayout {
    id: sheet
    required property RenameConversationModel model
    width: 340
    implicitWidth: 340
    spacing: 0

    VeskText {
        Layout.topMargin: 20
        Layout.leftMargin: 20
        text: L10n.string("重命名对话")
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: VeskTheme.textPrimary
    }
    VeskText {
        Layout.topMargin: 4
        Layout.leftMargin: 20
        text: L10n.string("保持简短且易于识别")
        font.pixelSize: 12
        color: VeskTheme.textSecondary
    }
    VeskInlineTextField {
        id: field
        objectName: "renameField"
        Layout.topMargin: 14
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.fillWidth: true
        placeholderText: L10n.string("对话名称")
        text: sheet.model.text
        focus: true
        Component.onCompleted: forceActiveFocus()
        onTextEdited: {
            sheet.model.text = text
            if (text !== sheet.model.text)
                text = sheet.model.text
        }
        onAccepted: sheet.model.save()
        Keys.onEscapePressed: sheet.model.cancel()
    }
    RowLayout {
        Layout.topMargin: 6
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.fillWidth: true
        Layout.minimumHeight: 16
        VeskText {
            Layout.alignment: Qt.AlignTop
            text: L10n.format("%lld", [sheet.model.length]) + "/60"
            font.pixelSize: 10
            color: VeskTheme.textMuted
        }
        Item { Layout.fillWidth: true }
        VeskText {
            objectName: "renameError"
            visible: sheet.model.error !== ""
            Layout.maximumWidth: 240
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.Wrap
            maximumLineCount: 2
            text: L10n.string(sheet.model.error)
            font.pixelSize: 11
            color: VeskTheme.danger
        }
    }
    RowLayout {
        Layout.topMargin: 16
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.bottomMargin: 20
        spacing: 8
        Item { Layout.fillWidth: true }
        VeskOutlineCapsuleButton { compact: true; text: L10n.string("取消"); onClicked: sheet.model.cancel() }
        VeskGoldCapsuleButton {
            objectName: "renameSave"
            compact: true
            text: L10n.string("保存")
            enabled: sheet.model.canSave
            opacity: enabled ? 1 : 0.5
            onClicked: sheet.model.save()
        }
    }
}
