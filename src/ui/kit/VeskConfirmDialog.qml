import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit

// The kit's confirmation: a modal card over the whole window with the title, the message, and
// "取消" beside the confirming capsule (`confirmText`, as given, not looked up). A destructive
// confirmation is filled in the danger colour. `confirmed` and `dismissed` say what the user chose;
// Escape and "取消" dismiss. The caller binds `visible` to the question being asked.
Dialog {
    id: dialog
    property string message
    property string confirmText
    property bool destructive: false
    // The confirming button's object name, for the tests and the accessibility tree.
    property string confirmObjectName: "confirmButton"
    signal confirmed()
    signal dismissed()

    parent: Overlay.overlay
    modal: true
    // It has the keys while open, from its first button on: Escape dismisses it, never what is
    // behind it.
    focus: true
    // The window behind dims: the question is the one thing to answer.
    Overlay.modal: Rectangle { color: VeskTheme.withOpacity("black", 0.18) }
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    width: Math.min((parent ? parent.width : 520) - 80, 440)
    onRejected: dialog.dismissed()
    // The keys start on a button, so Return, Space and Tab answer the question at once: on the
    // confirming one, or on "取消" where confirming destroys something.
    onOpened: (dialog.destructive ? cancelButton : confirmButton).forceActiveFocus(Qt.PopupFocusReason)
    padding: 20
    background: Rectangle {
        radius: 12
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.separator
    }
    header: VeskText {
        text: dialog.title
        leftPadding: 20
        rightPadding: 20
        topPadding: 18
        wrapMode: Text.Wrap
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: VeskTheme.textPrimary
    }
    contentItem: Column {
        width: dialog.availableWidth
        spacing: 16
        VeskText {
            visible: dialog.message !== ""
            width: parent.width
            text: dialog.message
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: VeskTheme.textSecondary
        }
        Row {
            anchors.right: parent.right
            spacing: 10
            layoutDirection: Qt.RightToLeft
            VeskGoldCapsuleButton {
                id: confirmButton
                objectName: dialog.confirmObjectName
                compact: true
                visible: !dialog.destructive
                text: dialog.confirmText
                onClicked: dialog.confirmed()
            }
            VeskPressable {
                id: dangerButton
                objectName: dialog.destructive ? dialog.confirmObjectName : ""
                visible: dialog.destructive
                text: dialog.confirmText
                leftPadding: 14
                rightPadding: 14
                topPadding: 7
                bottomPadding: 7
                focusRadius: height / 2
                onClicked: dialog.confirmed()
                contentItem: VeskText {
                    text: dangerButton.text
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: height / 2
                    color: dangerButton.hovered ? Qt.darker(VeskTheme.danger, 1.1) : VeskTheme.danger
                }
            }
            VeskOutlineCapsuleButton {
                id: cancelButton
                compact: true
                text: L10n.string("取消")
                onClicked: dialog.dismissed()
            }
        }
    }
}
