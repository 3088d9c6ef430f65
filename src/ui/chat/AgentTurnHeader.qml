import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The line above a reply: "Vesk", then the "Agent" tag (or, for an execution receipt, its kind's
// badge and the tool's chip), then the time of day, "HH:mm" whatever the reply's age.
RowLayout {
    id: header
    // The receipt's kind ("completed", "running", "staged", "attention"), or "" for a reply.
    property string receiptKind
    property string receiptHeader
    property string receiptAgent
    property color kindColor
    property string timeText
    spacing: 7

    VeskText {
        text: L10n.string("Vesk")
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: VeskTheme.textPrimary
    }
    Rectangle {
        objectName: "agentTag"
        visible: header.receiptKind === ""
        implicitWidth: agentTag.implicitWidth + 12
        implicitHeight: agentTag.implicitHeight + 3
        radius: height / 2
        color: VeskTheme.withOpacity(VeskTheme.accent, 0.1)
        VeskText {
            id: agentTag
            anchors.centerIn: parent
            text: L10n.string("Agent")
            font.family: "monospace"
            font.pixelSize: 10
            font.weight: Font.DemiBold
            color: VeskTheme.accent
        }
    }
    // A receipt's kind badge and the tool's chip, made only for receipts.
    Loader {
        active: header.receiptKind !== ""
        visible: active
        // Sized from what it holds: a loader in a layout otherwise keeps the width its item had
        // before the badge's text came in, and the time is drawn over the badge.
        Layout.preferredWidth: item ? item.implicitWidth : 0
        Layout.maximumWidth: Math.max(0, header.width - 140)
        sourceComponent: RowLayout {
            spacing: 7
            Rectangle {
                objectName: "kindBadge"
                implicitWidth: kindRow.implicitWidth + 14
                implicitHeight: kindRow.implicitHeight + 4
                radius: height / 2
                color: VeskTheme.withOpacity(header.kindColor, 0.12)
                RowLayout {
                    id: kindRow
                    anchors.centerIn: parent
                    spacing: 4
                    Rectangle { implicitWidth: 5.5; implicitHeight: 5.5; radius: 2.75; color: header.kindColor }
                    VeskText { text: header.receiptHeader; font.pixelSize: 11; font.weight: Font.DemiBold; color: header.kindColor }
                }
            }
            Rectangle {
                objectName: "targetChip"
                visible: header.receiptAgent !== ""
                Layout.maximumWidth: 200
                implicitWidth: chipRow.implicitWidth + 14
                implicitHeight: chipRow.implicitHeight + 4
                radius: height / 2
                color: VeskTheme.hoverBg
                border.width: 0.8
                border.color: VeskTheme.separator
                RowLayout {
                    id: chipRow
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 14)
                    spacing: 3
                    SystemSymbol { name: "bolt.horizontal.circle.fill"; size: 10; color: VeskTheme.textSecondary }
                    VeskText {
                        Layout.fillWidth: true
                        text: header.receiptAgent
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: VeskTheme.textSecondary
                    }
                }
            }
        }
    }
    VeskText {
        objectName: "turnTime"
        text: header.timeText
        font.family: "monospace"
        font.pixelSize: 11
        color: VeskTheme.textMuted
    }
    Item { Layout.fillWidth: true }
}
