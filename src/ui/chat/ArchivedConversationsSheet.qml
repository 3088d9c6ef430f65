import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The archived conversations, newest archive first, each with "恢复" and a delete that asks first;
// the sheet stays open while the user restores or deletes.
ColumnLayout {
    id: sheet
    required property ConversationListModel model
    width: 380
    implicitWidth: 380
    height: 320
    implicitHeight: 320
    spacing: 12

    RowLayout {
        Layout.topMargin: 20
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.fillWidth: true
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            VeskText { text: L10n.string("已归档"); font.pixelSize: 15; font.weight: Font.DemiBold; color: VeskTheme.textPrimary }
            VeskText {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: L10n.string("归档的对话保留在本机，可随时恢复或永久删除。")
                font.pixelSize: 11
                color: VeskTheme.textSecondary
            }
        }
        ToolButton {
            objectName: "archivedClose"
            Layout.alignment: Qt.AlignTop
            implicitWidth: 20
            implicitHeight: 20
            padding: 0
            Accessible.name: L10n.string("关闭")
            contentItem: SystemSymbol { name: "xmark"; size: 10; font.weight: Font.DemiBold; color: VeskTheme.textMuted }
            background: Item {}
            onClicked: sheet.model.showingArchived = false
        }
    }
    Rectangle { Layout.fillWidth: true; Layout.leftMargin: 20; Layout.rightMargin: 20; implicitHeight: 1; color: VeskTheme.separator }

    ColumnLayout {
        objectName: "archivedEmpty"
        visible: sheet.model.archivedRows.length === 0
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 6
        Item { Layout.fillHeight: true }
        // As wide as the sheet, each centred in it: a layout inside a layout grows no wider than
        // what it holds asks, and centred at their own width they stood at the sheet's left edge.
        SystemSymbol { Layout.fillWidth: true; name: "archivebox"; size: 22; color: VeskTheme.textMuted }
        VeskText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.string("没有已归档的对话")
            font.pixelSize: 12
            color: VeskTheme.textMuted
        }
        Item { Layout.fillHeight: true }
    }
    ListView {
        objectName: "archivedList"
        visible: sheet.model.archivedRows.length > 0
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.bottomMargin: 20
        clip: true
        spacing: 2
        // The last conversation restored or deleted, scrolled to the end, moves none of the rows above.
        VeskKeepRowsInPlace {}
        model: sheet.model.archivedList
        ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }
        delegate: Rectangle {
            required property var modelData
            objectName: "archived:" + modelData.id
            width: ListView.view.width
            implicitHeight: archivedRow.implicitHeight + 12
            radius: 8
            color: VeskTheme.withOpacity(VeskTheme.hoverBg, 0.55)
            RowLayout {
                id: archivedRow
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    VeskText {
                        Layout.fillWidth: true
                        text: modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: VeskTheme.textPrimary
                        elide: Text.ElideRight
                    }
                    VeskText { text: L10n.string("归档于 ") + modelData.archivedText; font.pixelSize: 10; color: VeskTheme.textMuted }
                }
                Button {
                    objectName: "restore"
                    flat: true
                    text: L10n.string("恢复")
                    Accessible.name: L10n.format("恢复：%@", [modelData.title])
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    onClicked: sheet.model.restore(modelData.id)
                }
                ToolButton {
                    objectName: "deleteArchived"
                    Accessible.name: L10n.format("永久删除 %@", [modelData.title])
                    contentItem: SystemSymbol { name: "trash"; size: 10; color: VeskTheme.danger }
                    background: Item {}
                    onClicked: sheet.model.requestDelete(modelData.id)
                }
            }
        }
    }
}
