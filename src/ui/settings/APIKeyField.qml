import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// The user's model key: a masked field that can show the key, the reveal button and "保存".
// Return does not save; nothing is trimmed here.
RowLayout {
    id: field
    required property var model
    spacing: 10

    VeskSecretField {
        id: input
        objectName: "apiKeyInput"
        Layout.fillWidth: true
        secret: field.model.editingAPIKey
        revealed: field.model.showAPIKey
        placeholderText: L10n.string("输入 DashScope API Key（sk-…）")
        font.family: "DejaVu Sans Mono"
        font.pixelSize: 13
        accessibleName: field.model.accountServiceConfigured ? L10n.string("自定义 DashScope API Key（可选）")
                                                              : L10n.string("DashScope API Key（必填）")
        onSecretEdited: secret => field.model.editingAPIKey = secret
    }
    VeskPressable {
        objectName: "revealKey"
        implicitWidth: 32
        implicitHeight: 32
        text: field.model.showAPIKey ? L10n.string("隐藏密钥") : L10n.string("显示密钥")
        VeskToolTip {
            visible: !!parent && parent.hovered
            text: L10n.string(field.model.showAPIKey ? "隐藏密钥" : "显示密钥")
        }
        onClicked: field.model.showAPIKey = !field.model.showAPIKey
        contentItem: SystemSymbol {
            name: field.model.showAPIKey ? "eye.slash" : "eye"
            size: 13
            color: VeskTheme.textSecondary
        }
        background: Rectangle {
            radius: 8
            color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.6)
        }
    }
    VeskGoldCapsuleButton {
        objectName: "saveKey"
        compact: true
        text: L10n.string("保存")
        enabled: !field.model.isSaveDisabled
        opacity: enabled ? 1 : 0.45
        onClicked: field.model.saveAPIKey()
    }
}
