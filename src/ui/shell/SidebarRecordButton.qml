import QtQuick
import Vesk.Ui.Kit

// Starts and pauses observing: a ring with a dot while recording, the record symbol otherwise.
// Never disabled; `isEnabled` only mutes the idle symbol.
VeskPressable {
    id: button
    property bool isRecording: false
    property bool isEnabled: true
    property string help
    property string accessibleName

    implicitWidth: 24
    implicitHeight: 24
    focusRadius: 7
    scale: 1.0
    text: L10n.string(accessibleName)
    Accessible.name: L10n.string(accessibleName)
    ToolTipArea { text: L10n.string(button.help); hovered: button.hovered }

    contentItem: Item {
        Rectangle {
            visible: button.isRecording
            anchors.centerIn: parent
            width: 15
            height: 15
            radius: 7.5
            color: "transparent"
            border.width: 1
            border.color: VeskTheme.withOpacity(VeskTheme.danger, button.hovered ? 0.55 : 0.32)
        }
        Rectangle {
            visible: button.isRecording
            anchors.centerIn: parent
            width: 7
            height: 7
            radius: 3.5
            color: VeskTheme.danger
        }
        SystemSymbol {
            visible: !button.isRecording
            anchors.centerIn: parent
            name: "record.circle"
            size: 14
            font.weight: Font.Medium
            color: button.hovered ? VeskTheme.textPrimary : (button.isEnabled ? VeskTheme.textSecondary : VeskTheme.textMuted)
        }
    }
    background: Rectangle {
        radius: 7
        color: button.isRecording ? VeskTheme.withOpacity(VeskTheme.danger, button.hovered ? 0.16 : 0.10)
                                  : (button.hovered ? VeskTheme.withOpacity(VeskTheme.textMuted, 0.12) : "transparent")
    }
}
