import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// One file sent with a message: its header (icon or thumbnail, name, size, the fold's chevron) and
// its preview: an image's thumbnail, or a text's first 300 characters (the first 100,000 when
// open), within `maxWidth` whatever the file.
Rectangle {
    id: card
    required property var attachment
    // The message the card shows a file of: a card reused for another message starts folded.
    property string shownFor
    property real maxWidth: 440
    property bool expanded: false
    onShownForChanged: expanded = false
    readonly property real contentWidth: Math.max(0, Math.min(420, maxWidth - 20))

    objectName: "attachmentCard"
    implicitWidth: Math.min(maxWidth, cardColumn.implicitWidth + 20)
    implicitHeight: cardColumn.implicitHeight + 14
    radius: 9
    color: VeskTheme.hoverBg

    ColumnLayout {
        id: cardColumn
        x: 10
        y: 7
        width: card.width - 20
        spacing: 4
        VeskPressable {
            objectName: "attachmentHeader"
            Layout.maximumWidth: card.contentWidth
            scale: 1.0
            padding: 0
            text: L10n.format(card.expanded ? "收起附件%@" : "展开附件%@", [card.attachment.fileName])
            onClicked: card.expanded = !card.expanded
            contentItem: RowLayout {
                spacing: 6
                Item {
                    implicitWidth: 18
                    implicitHeight: 18
                    Image {
                        id: icon
                        anchors.fill: parent
                        visible: card.attachment.isImage && status === Image.Ready
                        source: card.attachment.imageSource
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                    SystemSymbol { anchors.centerIn: parent; visible: !icon.visible; name: "doc.text"; size: 10; color: VeskTheme.accent }
                }
                VeskText {
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: card.attachment.fileName
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: VeskTheme.textPrimary
                }
                VeskText { text: card.attachment.size; font.pixelSize: 10; color: VeskTheme.textMuted }
                SystemSymbol { name: "chevron.down"; size: 8; rotation: card.expanded ? 180 : 0; color: VeskTheme.textMuted }
            }
            background: Item {}
        }
        Image {
            id: thumbnail
            visible: card.attachment.isImage && status === Image.Ready
            readonly property real boxWidth: Math.min(card.expanded ? 420 : 160, card.contentWidth)
            readonly property real boxHeight: card.expanded ? 320 : 120
            // Fitted inside the box, never larger than the image itself.
            readonly property real fit: sourceSize.width > 0 && sourceSize.height > 0
                                        ? Math.min(1, boxWidth / sourceSize.width, boxHeight / sourceSize.height) : 1
            Layout.preferredWidth: sourceSize.width * fit
            Layout.preferredHeight: sourceSize.height * fit
            source: card.attachment.imageSource
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            Accessible.role: Accessible.Graphic
            Accessible.name: L10n.format("图片附件%@", [card.attachment.fileName])
        }
        VeskText {
            objectName: "imageMissing"
            visible: card.attachment.isImage && (card.attachment.imageSource === "" || thumbnail.status === Image.Error)
            Layout.preferredWidth: Math.min(implicitWidth, card.contentWidth)
            text: L10n.string("图片数据缺失，无法回看")
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: VeskTheme.textMuted
        }
        VeskText {
            objectName: "attachmentPreview"
            visible: !card.attachment.isImage && text !== ""
            Layout.preferredWidth: Math.min(implicitWidth, card.contentWidth)
            text: card.expanded ? card.attachment.expandedPreview : card.attachment.preview
            wrapMode: Text.Wrap
            maximumLineCount: card.expanded ? 40 : 3
            elide: Text.ElideRight
            font.pixelSize: 11
            color: VeskTheme.textSecondary
        }
    }
}
