import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The chat page: the empty state while no conversation is active, else the conversation: the
// summary bar over the messages with their composer and the task panel beside them. Keyboard: Return sends, Shift+Return breaks the line, Esc stops.
Rectangle {
    id: page
    required property ChatPageModel model
    color: VeskTheme.windowBg
    // The page's title in the window: the conversation's, or "对话".
    readonly property string title: model.title !== "" ? model.title : L10n.string("对话")
    // The least width the page needs: the messages beside the task panel while it shows.
    readonly property int leastWidth: model.hasActiveSession ? (model.isTaskPanelVisible ? 701 : 420) : 0

    // Conversations that may not outlive this run are said above everything else on the page.
    Rectangle {
        id: storageBanner
        objectName: "storageFailure"
        visible: page.model.storageFailure !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: visible ? storageRow.implicitHeight + 14 : 0
        color: VeskTheme.withOpacity(VeskTheme.danger, 0.10)
        Accessible.role: Accessible.AlertMessage
        Accessible.name: page.model.storageFailure
        RowLayout {
            id: storageRow
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            spacing: 8
            SystemSymbol { name: "exclamationmark.triangle.fill"; size: 12; color: VeskTheme.danger }
            VeskText {
                Layout.fillWidth: true
                text: page.model.storageFailure
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                font.weight: Font.Medium
                color: VeskTheme.textPrimary
            }
        }
    }
    Loader {
        id: face
        objectName: page.model.hasActiveSession ? "conversationFace" : "emptyFace"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.top: storageBanner.bottom
        sourceComponent: page.model.hasActiveSession ? conversation : emptyState
    }
    Component {
        id: emptyState
        ChatEmptyState { model: page.model }
    }
    Component {
        id: conversation
        ColumnLayout {
            spacing: 0
            SummaryBar {
                Layout.fillWidth: true
                model: page.model
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: VeskTheme.separator }
            RowLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0
                MessageFlow {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumWidth: 420
                    model: page.model
                    Component.onCompleted: composer.field.edit.forceActiveFocus()
                }
                Rectangle {
                    visible: page.model.isTaskPanelVisible
                    Layout.fillHeight: true
                    implicitWidth: 1
                    color: VeskTheme.separator
                }
                TaskPanel {
                    objectName: "taskPanel"
                    visible: page.model.isTaskPanelVisible
                    Layout.fillHeight: true
                    Layout.minimumWidth: 280
                    // The layout does not shrink a panel below its preferred width by itself: at the
                    // page's least width the panel takes what the messages' 420 leave it.
                    Layout.preferredWidth: Math.max(280, Math.min(320, page.width - 421))
                    Layout.maximumWidth: 400
                    model: page.model
                }
            }
        }
    }
    Component.onCompleted: page.model.viewShown()
}
