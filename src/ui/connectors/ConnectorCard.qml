import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// One connector: icon, name with its state, description and, for an agent tool, what works with it.
// The whole card is one button: a Tab stop, pressed with the pointer, Space, Return or Enter.
VeskPressable {
    id: card
    required property var connector

    text: connector.name
    padding: 16
    focusRadius: 16
    Accessible.description: connector.description
    HoverHandler { cursorShape: Qt.PointingHandCursor }

    background: Rectangle {
        radius: 16
        color: card.hovered ? VeskTheme.cardHoverBg : VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.separator
    }
    contentItem: RowLayout {
        id: row
        spacing: 12
        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 48
            implicitHeight: 48
            radius: 12
            color: VeskTheme.withOpacity(card.connector.iconColor, 0.12)
            SystemSymbol {
                anchors.centerIn: parent
                name: card.connector.icon
                size: 22
                font.weight: Font.DemiBold
                color: card.connector.iconColor
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                VeskText {
                    text: card.connector.name
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                Item { Layout.fillWidth: true }
                SystemSymbol {
                    visible: card.connector.state !== "notAvailable"
                    name: card.connector.state === "connected" ? "checkmark.circle.fill" : "plus.circle"
                    size: 18
                    color: card.connector.state === "connected" ? VeskTheme.success : VeskTheme.accent
                }
                Rectangle {
                    visible: card.connector.state === "notAvailable"
                    implicitWidth: soon.implicitWidth + 12
                    implicitHeight: soon.implicitHeight + 4
                    radius: height / 2
                    color: VeskTheme.pillSubtleFill
                    border.width: 1
                    border.color: VeskTheme.pillSubtleBorder
                    VeskText {
                        id: soon
                        anchors.centerIn: parent
                        text: L10n.string("即将上线")
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        color: VeskTheme.textMuted
                    }
                }
            }
            VeskText {
                objectName: "connectorDescription"
                Layout.fillWidth: true
                text: card.connector.description
                font.pixelSize: 12
                color: VeskTheme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            VeskText {
                objectName: "connectorNote"
                Layout.fillWidth: true
                visible: card.connector.note !== ""
                text: card.connector.note
                font.pixelSize: 10
                color: VeskTheme.textMuted
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }
    }
}
