import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Shell

// The bottom strip of the sidebar: the user's initial with the recording dot and name (opening the
// menu of the work profile, the preferences and, signed in, the sign-out after a confirmation), and
// the button that starts and pauses observing.
Rectangle {
    id: panel
    required property SidebarAccountPanelModel model
    implicitHeight: row.implicitHeight + 10
    radius: 9
    color: hover.hovered ? VeskTheme.withOpacity(VeskTheme.textMuted, 0.09) : "transparent"

    HoverHandler { id: hover }

    Connections {
        target: panel.model
        function onMenuRequested() { menu.open() }
    }

    component Avatar: Item {
        implicitWidth: 22
        implicitHeight: 22
        Accessible.ignored: true
        Rectangle {
            anchors.fill: parent
            radius: 11
            color: VeskTheme.withOpacity(VeskTheme.accent, 0.12)
        }
        VeskText {
            visible: panel.model.signedIn
            anchors.centerIn: parent
            text: panel.model.initial
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: VeskTheme.accent
        }
        SystemSymbol {
            visible: !panel.model.signedIn
            anchors.centerIn: parent
            name: "person"
            size: 10.5
            color: VeskTheme.accent
        }
        // A dot on an account's picture reads as "online": it is shown only where there is an
        // account to be online with. The record button beside it says whether Vesk is observing.
        Rectangle {
            objectName: "statusDot"
            visible: panel.model.accountCenter !== null
            x: parent.width - 7 + 1.5
            y: -1
            width: 7
            height: 7
            radius: 3.5
            color: panel.model.isRecording ? VeskTheme.success : VeskTheme.textMuted
            border.width: 1.5
            border.color: VeskTheme.sidebarBg
        }
    }

    Dialog {
        id: signOutConfirmation
        objectName: "signOutConfirmation"
        PopupAccessibleName { popup: signOutConfirmation; name: L10n.string("退出登录") }
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        // It has the keys while open: Escape closes it, never what is behind it.
        focus: true
        closePolicy: Popup.CloseOnEscape
        // The page dims under it: a press there closes nothing.
        Overlay.modal: Rectangle { color: VeskTheme.withOpacity("black", 0.18) }
        padding: 16
        background: Rectangle {
            radius: 10
            color: VeskTheme.cardBg
            border.width: 1
            border.color: VeskTheme.separator
        }
        VeskLabel {
            width: parent.width
            text: L10n.string("退出登录？本机录制、任务和历史记录会保留。")
            wrapMode: Text.Wrap
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: VeskTheme.textPrimary
        }
        footer: DialogButtonBox {
            padding: 12
            background: null
            Button {
                objectName: "signOutConfirm"
                text: L10n.string("退出登录")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            Button {
                objectName: "signOutCancel"
                text: L10n.string("取消")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        onAccepted: panel.model.signOut()
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 7
        anchors.rightMargin: 7
        anchors.topMargin: 5
        anchors.bottomMargin: 5
        spacing: 2

        VeskPressable {
            id: identity
            objectName: "identityButton"
            opensMenu: true
            Layout.fillWidth: true
            scale: 1.0
            text: panel.model.signedIn ? panel.model.name : L10n.string("登录 Vesk")
            Accessible.name: panel.model.signedIn ? L10n.format("账号：%@", [panel.model.name]) : L10n.string("登录 Vesk")
            Accessible.description: L10n.string("打开账号与设置菜单")
            onClicked: menu.opened ? menu.close() : menu.open()
            contentItem: RowLayout {
                spacing: 7
                Avatar {}
                VeskText {
                    Layout.fillWidth: true
                    text: identity.text
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                    maximumLineCount: 1
                    elide: Text.ElideMiddle
                }
            }

            Popup {
                id: menu
                objectName: "accountMenu"
                PopupAccessibleName { popup: menu; name: L10n.string("账号与设置") }
                y: -implicitHeight - 6
                width: 232
                padding: 6
                focus: true
                // The account menu: a press beside it chooses none of its rows.
                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                // The keys go to its first row however it opened, its ring only when it was opened
                // by the keys; opened by the pointer, the first key brings the ring.
                onOpened: (accountRow.visible ? accountRow : firstRow).forceActiveFocus(VeskInput.byKeys ? Qt.TabFocusReason : Qt.PopupFocusReason)
                background: Rectangle {
                    radius: 10
                    color: VeskTheme.cardBg
                    border.width: 1
                    border.color: VeskTheme.separator
                }
                contentItem: ColumnLayout {
                    id: menuRows
                    spacing: 2
                    // Down and Up move the focus between the rows shown, round from the last to the
                    // first and back, as a menu's keys do.
                    function step(delta) {
                        const rows = [accountRow, firstRow, settingsRow, signOutRow].filter(row => row.visible)
                        const at = rows.findIndex(row => row.activeFocus)
                        const next = at < 0 ? (delta > 0 ? 0 : rows.length - 1) : (at + delta + rows.length) % rows.length
                        rows[next].forceActiveFocus(delta > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                    }
                    Keys.onDownPressed: menuRows.step(1)
                    Keys.onUpPressed: menuRows.step(-1)
                    RowLayout {
                        Layout.leftMargin: 8
                        Layout.rightMargin: 8
                        Layout.topMargin: 6
                        Layout.bottomMargin: 7
                        spacing: 9
                        Avatar {}
                        VeskText {
                            Layout.fillWidth: true
                            text: panel.model.signedIn ? panel.model.name : L10n.string("未登录 Vesk")
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: VeskTheme.textPrimary
                            elide: Text.ElideMiddle
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.leftMargin: 6
                        Layout.rightMargin: 6
                        implicitHeight: 1
                        color: VeskTheme.separator
                    }
                    SidebarMenuRow {
                        id: accountRow
                        objectName: "accountCenterRow"
                        visible: panel.model.accountCenter !== null
                        title: panel.model.canSignOut ? "绑定登录方式" : "登录 / 注册"
                        symbol: panel.model.canSignOut ? "link" : "person.badge.key"
                        onClicked: { menu.close(); accountSheet.open() }
                    }
                    SidebarMenuRow {
                        id: firstRow
                        objectName: "workspaceRow"
                        title: "工作资料与上下文"
                        symbol: "person.text.rectangle"
                        onClicked: { menu.close(); panel.model.openWorkspace() }
                    }
                    SidebarMenuRow {
                        id: settingsRow
                        objectName: "settingsRow"
                        title: "偏好设置"
                        symbol: "gearshape"
                        onClicked: { menu.close(); panel.model.openSettings() }
                    }
                    Rectangle {
                        visible: panel.model.canSignOut
                        Layout.fillWidth: true
                        Layout.leftMargin: 6
                        Layout.rightMargin: 6
                        implicitHeight: 1
                        color: VeskTheme.separator
                    }
                    SidebarMenuRow {
                        id: signOutRow
                        objectName: "signOutRow"
                        visible: panel.model.canSignOut
                        title: "退出登录"
                        symbol: "rectangle.portrait.and.arrow.right"
                        destructive: true
                        // Only asks: signing out happens from the confirmation.
                        onClicked: { menu.close(); signOutConfirmation.open() }
                    }
                }
            }
        }
        VeskSheet {
            id: accountSheet
            objectName: "accountCenterSheet"
            title: L10n.string(panel.model.accountCenter && panel.model.accountCenter.signedIn ? "登录方式" : "登录 Vesk")
            parent: Overlay.overlay
            anchors.centerIn: parent
            // Its content's size where the window has room for it and 20 round it.
            width: Math.min(implicitWidth, parent ? parent.width - 40 : implicitWidth)
            height: Math.min(implicitHeight, parent ? parent.height - 40 : implicitHeight)
            padding: 0
            closePolicy: Popup.CloseOnEscape
            onOpened: if (panel.model.accountCenter) panel.model.accountCenter.open()
            onClosed: if (panel.model.accountCenter) panel.model.accountCenter.close()
            contentItem: AccountCenterView {
                model: panel.model.accountCenter
                onDismissed: accountSheet.close()
            }
            Connections {
                target: panel.model.accountCenter
                // The centre closed itself (a sign-in begun in it completed).
                function onOpenChanged() {
                    if (!panel.model.accountCenter.isOpen)
                        accountSheet.close()
                }
            }
        }
        SidebarRecordButton {
            objectName: "recordButton"
            isRecording: panel.model.isRecording
            isEnabled: panel.model.isEnabled
            help: panel.model.recordHelp
            accessibleName: panel.model.recordAccessibleName
            onClicked: panel.model.toggleObservation()
        }
    }
}
