import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// "连接微信": the relay's address and pull token and the automatic fetch, saved and tested at once;
// the last fetch's outcome. Drawn on the sheet's own background, 560 wide and at least 520 tall:
// where the window leaves less room, it is narrower (the texts wrap) and what lies below the title
// scrolls, the title and "完成" staying in view.
Item {
    id: sheet
    required property var model
    signal done()

    implicitWidth: 560
    implicitHeight: Math.max(520, head.implicitHeight + column.implicitHeight + 64)

    component FieldLabel: VeskText {
        font.pixelSize: 12
        font.weight: Font.Medium
        color: VeskTheme.textSecondary
    }
    component FieldBox: TextField {
        Layout.fillWidth: true
        font.family: "monospace"
        padding: 8
        color: VeskTheme.textPrimary
        background: Rectangle {
            radius: 8
            color: VeskTheme.cardBg
            border.width: 1
            border.color: VeskTheme.separator
        }
    }

    RowLayout {
        id: head
        x: 24
        y: 24
        width: sheet.width - 48
        VeskText {
            Layout.fillWidth: true
            text: L10n.string("连接微信")
            font.pixelSize: 18
            font.bold: true
            color: VeskTheme.textPrimary
            wrapMode: Text.Wrap
        }
        Button {
            flat: true
            text: L10n.string("完成")
            palette.buttonText: VeskTheme.textSecondary
            onClicked: sheet.done()
        }
    }
    VeskScrollView {
        id: scroller
        anchors.fill: parent
        anchors.topMargin: head.y + head.height + 16
        contentWidth: availableWidth
        contentHeight: column.implicitHeight + 24
        ColumnLayout {
            id: column
            x: 24
            width: scroller.availableWidth - 48
            spacing: 16
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                VeskText {
                    Layout.fillWidth: true
                    text: L10n.string("在微信里给自己的公众号发一句话，比如「明天下午3点和柯禾对齐评测口径」，它会自动落到对应日期的时间轴上。")
                    font.pixelSize: 13
                    color: VeskTheme.textSecondary
                    wrapMode: Text.Wrap
                }
                VeskText {
                    Layout.fillWidth: true
                    text: L10n.string("微信个人号没有官方接口，所以消息要经过你自己部署的中转函数。部署步骤见 Server/wechat-inbox/README.md。")
                    font.pixelSize: 11
                    color: VeskTheme.textMuted
                    wrapMode: Text.Wrap
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                FieldLabel { text: L10n.string("中转服务地址") }
                FieldBox {
                    text: sheet.model.endpointText
                    placeholderText: "https://inbox.example.com/wechat"
                    onTextEdited: sheet.model.endpointText = text
                    Accessible.name: L10n.string("中转服务地址")
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                FieldLabel { text: L10n.string("拉取口令") }
                VeskSecretField {
                    objectName: "weChatTokenField"
                    Layout.fillWidth: true
                    secret: sheet.model.tokenText
                    onSecretEdited: secret => sheet.model.tokenText = secret
                    placeholderText: L10n.string("和中转函数里的 VESK_PULL_TOKEN 一致")
                    font.family: "monospace"
                    accessibleName: L10n.string("拉取口令")
                }
                VeskText {
                    Layout.fillWidth: true
                    text: L10n.string("这个口令用于证明「是 Vesk 来取信」，和微信公众平台里那个 Token 不是一个东西。")
                    font.pixelSize: 10
                    color: VeskTheme.textMuted
                    wrapMode: Text.Wrap
                }
            }
            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 2
                    VeskText {
                        text: L10n.string("自动收取")
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: VeskTheme.textPrimary
                    }
                    VeskText {
                        text: L10n.string("每 30 秒查一次有没有新消息。")
                        font.pixelSize: 11
                        color: VeskTheme.textMuted
                    }
                }
                Item { Layout.fillWidth: true }
                Switch {
                    checked: sheet.model.isEnabled
                    onToggled: sheet.model.isEnabled = checked
                    Accessible.name: L10n.string("自动收取")
                }
            }
            RowLayout {
                spacing: 12
                Button {
                    text: L10n.string("保存并测试")
                    highlighted: true
                    enabled: sheet.model.canSave
                    onClicked: sheet.model.saveAndTest()
                }
                BusyIndicator {
                    visible: sheet.model.isTesting
                    running: visible
                    implicitWidth: 20
                    implicitHeight: 20
                }
                VeskText {
                    visible: sheet.model.isTesting
                    text: L10n.string("收取中…")
                    font.pixelSize: 11
                    color: VeskTheme.textSecondary
                }
            }
            RowLayout {
                visible: sheet.model.statusKind !== ""
                Layout.fillWidth: true
                spacing: 6
                SystemSymbol {
                    Layout.alignment: Qt.AlignTop
                    name: sheet.model.statusKind === "checked" ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                    color: sheet.model.statusKind === "checked" ? VeskTheme.success : VeskTheme.warning
                }
                VeskText {
                    Layout.fillWidth: true
                    text: sheet.model.statusText
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                    color: sheet.model.statusKind === "checked" ? VeskTheme.textSecondary : VeskTheme.warning
                }
            }
        }
    }
}
