import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The chat page: the empty state while no conversation is active, else the conversation: the
// summary bar over the messages with their composer and the task panel. A page wide enough for
// both keeps the panel beside the messages; a narrower one lays it over them, open only when the
// user asks for it, so the page fits whatever size the window is given and never widens it.
// Keyboard: Return sends, Shift+Return breaks the line, Esc stops.
Rectangle {
    id: page
    required property ChatPageModel model
    color: VeskTheme.windowBg
    // The page's title in the window: the conversation's, or "对话".
    readonly property string title: model.title !== "" ? model.title : L10n.string("对话")
    // The messages keep 420 points beside a panel of at least 260.
    readonly property int sideBySideWidth: 420 + 1 + 260
    readonly property bool narrow: width < sideBySideWidth
    onNarrowChanged: model.narrowLayout = narrow
    Component.onCompleted: {
        model.narrowLayout = narrow
        model.viewShown()
    }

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
    // Where the user types next: the composer of the face shown (the empty state's or the
    // conversation's).
    Connections {
        target: page.model
        function onComposerFocusRequested() { if (face.item) face.item.focusComposer() }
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
            function focusComposer() { flow.composer.field.edit.forceActiveFocus(Qt.OtherFocusReason) }
            SummaryBar {
                Layout.fillWidth: true
                model: page.model
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: VeskTheme.separator }
            Item {
                id: body
                Layout.fillWidth: true
                Layout.fillHeight: true
                readonly property bool sideBySide: !page.narrow && page.model.isTaskPanelVisible
                readonly property real panelWidth: page.narrow ? Math.min(320, width - 48)
                                                               : Math.max(260, Math.min(320, width - 421))
                MessageFlow {
                    id: flow
                    width: body.sideBySide ? body.width - body.panelWidth - 1 : body.width
                    height: body.height
                    model: page.model
                    Component.onCompleted: composer.field.edit.forceActiveFocus()
                }
                Rectangle {
                    visible: page.model.isTaskPanelVisible
                    x: body.width - body.panelWidth - 1
                    width: 1
                    height: body.height
                    color: VeskTheme.separator
                }
                // Over the messages, the panel casts a soft edge on them.
                Rectangle {
                    visible: page.narrow && page.model.isTaskPanelVisible
                    x: body.width - body.panelWidth - 1 - width
                    width: 10
                    height: body.height
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "transparent" }
                        GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.08) }
                    }
                }
                TaskPanel {
                    objectName: "taskPanel"
                    visible: page.model.isTaskPanelVisible
                    x: body.width - width
                    width: body.panelWidth
                    height: body.height
                    model: page.model
                }
            }
        }
    }
}
