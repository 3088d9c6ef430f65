import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// "连接钉钉": the calendar server's address, saved and synced at once; the last sync's outcome. Drawn
// on the sheet's own background, 520 wide and at least 360 tall: where the window leaves less room,
// it is narrower (the texts wrap) and what lies below the title scrolls, the title and "完成" staying
// in view.
Item {
    id: sheet
    required property var model
    signal done()

    implicitWidth: 520
    implicitHeight: Math.max(360, head.implicitHeight + column.implicitHeight + 64)

    RowLayout {
        id: head
        x: 24
        y: 24
        width: sheet.width - 48
        VeskText {
            Layout.fillWidth: true
            text: L10n.string("连接钉钉")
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
            VeskText {
                Layout.fillWidth: true
                text: L10n.string("粘贴从钉钉 AI 能力中心复制的 streamable-http URL，即可把钉钉日历同步到 Vesk。")
                font.pixelSize: 13
                color: VeskTheme.textSecondary
                wrapMode: Text.Wrap
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                VeskText {
                    text: L10n.string("MCP Endpoint URL")
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: VeskTheme.textSecondary
                }
                // The address carries the calendar's key: shown masked, like the relay's token.
                VeskSecretField {
                    id: urlEditor
                    objectName: "dingTalkURLField"
                    Layout.fillWidth: true
                    secret: sheet.model.urlText
                    onSecretEdited: secret => sheet.model.urlText = secret
                    placeholderText: "https://"
                    font.family: "monospace"
                    accessibleName: "MCP Endpoint URL"
                }
            }
            RowLayout {
                spacing: 12
                Button {
                    text: L10n.string("保存并同步")
                    highlighted: true
                    enabled: sheet.model.canSave
                    onClicked: sheet.model.saveAndSync()
                }
                BusyIndicator {
                    visible: sheet.model.isSyncing
                    running: visible
                    implicitWidth: 20
                    implicitHeight: 20
                }
                VeskText {
                    visible: sheet.model.isSyncing
                    text: L10n.string("同步中…")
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
                    name: sheet.model.statusKind === "synced" ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                    color: sheet.model.statusKind === "synced" ? VeskTheme.success : VeskTheme.warning
                }
                VeskText {
                    Layout.fillWidth: true
                    text: sheet.model.statusText
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                    color: sheet.model.statusKind === "synced" ? VeskTheme.textSecondary : VeskTheme.warning
                }
            }
        }
    }
}
