import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// What a turn did: live (the thinking avatar, the status line, a step count and the steps while
// open) or completed above its reply ("已整理 N 步", warning when a step failed). The header opens
// and closes the list when there are steps.
ColumnLayout {
    id: view
    property string statusText
    property var steps: []
    property bool expanded: true
    property bool completed: false
    property bool failed: false
    signal toggled(bool expanded)
    spacing: 6

    VeskPressable {
        objectName: view.completed ? "completedHeader" : "liveHeader"
        Layout.fillWidth: true
        Layout.leftMargin: view.completed ? 38 : 0
        scale: 1.0
        text: view.statusText
        onClicked: if (view.steps.length > 0) view.toggled(!view.expanded)
        contentItem: RowLayout {
            spacing: 8
            AgentAvatar { visible: !view.completed; size: 24; thinking: true }
            SystemSymbol {
                visible: view.completed
                name: view.failed ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                size: 11.5
                color: view.failed ? VeskTheme.warning : VeskTheme.textMuted
            }
            VeskText {
                objectName: "statusLine"
                text: view.statusText
                textFormat: Text.PlainText
                font.pixelSize: view.completed ? 12 : 13
                font.weight: view.completed ? Font.Medium : Font.DemiBold
                color: view.completed ? VeskTheme.textMuted : VeskTheme.textSecondary
            }
            VeskText {
                visible: !view.completed && view.steps.length >= 2
                text: L10n.format("%lld 步", [view.steps.length])
                font.pixelSize: 11
                font.weight: Font.Medium
                color: VeskTheme.textMuted
            }
            SystemSymbol {
                visible: view.steps.length > 0
                name: "chevron.right"
                size: 9.5
                font.weight: Font.DemiBold
                color: VeskTheme.textMuted
                rotation: view.expanded ? 90 : 0
            }
            Item { Layout.fillWidth: true }
        }
        background: Item {}
    }
    ColumnLayout {
        objectName: "stepList"
        visible: view.expanded && view.steps.length > 0
        Layout.leftMargin: view.completed ? 48 : 34
        spacing: 6
        Repeater {
            model: view.visible && view.expanded ? view.steps : []
            RowLayout {
                required property var modelData
                spacing: 8
                Item {
                    implicitWidth: 14
                    implicitHeight: 14
                    Rectangle {
                        visible: modelData.state === "running"
                        anchors.centerIn: parent
                        width: 7; height: 7; radius: 3.5
                        color: VeskTheme.accent
                    }
                    SystemSymbol {
                        visible: modelData.state !== "running"
                        anchors.centerIn: parent
                        name: modelData.state === "failed" ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                        size: 11.5
                        color: modelData.state === "failed" ? VeskTheme.warning : VeskTheme.withOpacity(VeskTheme.success, 0.85)
                    }
                }
                VeskText {
                    text: L10n.string(modelData.title)
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: modelData.state === "running" ? VeskTheme.textPrimary : VeskTheme.textSecondary
                }
                Rectangle {
                    visible: modelData.count >= 2
                    implicitWidth: repeat.implicitWidth + 11
                    implicitHeight: repeat.implicitHeight + 2
                    radius: height / 2
                    color: VeskTheme.withOpacity(VeskTheme.accent, 0.12)
                    VeskText {
                        id: repeat
                        anchors.centerIn: parent
                        text: L10n.format("×%lld", [modelData.count])
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: VeskTheme.accent
                    }
                }
            }
        }
    }
}
