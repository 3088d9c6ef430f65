import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Shell

// The sign-in gate: what signing in means, the account service's state (missing, unreachable, a
// failed attempt), the website and Apple sign-ins with their progress and cancel, and quit. The
// service's sign-in routes are asked for once when the gate shows.
Rectangle {
    id: gate
    property ShellModel shell: null
    readonly property SignInGateModel account: shell ? shell.signInGate : null

    // Notices stay as they are in every language.
    component Notice: VeskText {
        Layout.fillWidth: true
        font.pixelSize: 12
        color: VeskTheme.warning
        wrapMode: Text.Wrap
    }
    color: VeskTheme.windowBg
    implicitWidth: 560
    implicitHeight: 480
    Component.onCompleted: if (account) account.check()

    Rectangle {
        anchors.centerIn: parent
        width: 480
        height: card.implicitHeight + 64
        radius: 16
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.15)

        ColumnLayout {
            id: card
            anchors.fill: parent
            anchors.margins: 32
            spacing: 18
            RowLayout {
                spacing: 10
                VeskBrandMark { width: 34 }
                VeskText {
                    text: L10n.string("Vesk")
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
            }
            VeskText {
                Layout.fillWidth: true
                text: L10n.string("登录后开始使用 Vesk")
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
                wrapMode: Text.Wrap
            }
            VeskText {
                Layout.fillWidth: true
                text: L10n.string("在官网选择登录方式，首次验证自动创建账号，无需设置密码。本机已有的记录、建议和已确认任务都会保留。")
                font.pixelSize: 13
                color: VeskTheme.textSecondary
                wrapMode: Text.Wrap
            }
            VeskText {
                Layout.fillWidth: true
                text: L10n.string("登录不会自动开启云同步。需要同步时，再到设置里单独开启。")
                font.pixelSize: 12
                color: VeskTheme.textMuted
                wrapMode: Text.Wrap
            }
            Notice {
                objectName: "serviceNotice"
                visible: gate.account !== null && !gate.account.isConfigured
                text: L10n.string("账号服务暂不可用，请更新到最新版本后再试。")
            }
            Notice {
                objectName: "networkNotice"
                visible: gate.account !== null && gate.account.serviceUnreachable
                text: L10n.string("登录服务暂时连不上，请检查网络后重试。")
            }
            Notice {
                objectName: "failureNotice"
                visible: text.length > 0
                text: gate.account ? gate.account.failureMessage : ""
            }
            RowLayout {
                spacing: 10
                VeskPressable {
                    id: signInButton
                    objectName: "signInButton"
                    text: L10n.string("登录 / 注册")
                    enabled: gate.account !== null && gate.account.canSignIn
                    opacity: enabled ? 1 : 0.45
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 8
                    bottomPadding: 8
                    onClicked: gate.account.signIn()
                    contentItem: RowLayout {
                        spacing: 7
                        SystemSymbol {
                            name: "person.crop.circle"
                            size: 13
                            color: VeskTheme.onAccent
                        }
                        VeskText {
                            text: signInButton.text
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: VeskTheme.onAccent
                        }
                    }
                    background: Rectangle {
                        radius: 8
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: VeskTheme.accent }
                            GradientStop { position: 1; color: VeskTheme.accentHover }
                        }
                    }
                }
                VeskPressable {
                    id: appleButton
                    objectName: "appleSignInButton"
                    text: L10n.string("用 Apple 登录")
                    enabled: gate.account !== null && gate.account.canSignIn
                    opacity: enabled ? 1 : 0.45
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 8
                    bottomPadding: 8
                    onClicked: gate.account.signInWithApple()
                    contentItem: RowLayout {
                        spacing: 7
                        SystemSymbol {
                            name: "applelogo"
                            size: 13
                            color: VeskTheme.textPrimary
                        }
                        VeskText {
                            text: appleButton.text
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: VeskTheme.textPrimary
                        }
                    }
                    background: Rectangle {
                        radius: 8
                        color: VeskTheme.cardHoverBg
                        border.width: 1
                        border.color: VeskTheme.separator
                    }
                }
            }
            VeskText {
                Layout.fillWidth: true
                text: L10n.string("在官网选择登录方式，验证后返回 App。")
                font.pixelSize: 12
                color: VeskTheme.textSecondary
                wrapMode: Text.Wrap
            }
            RowLayout {
                objectName: "signInProgress"
                Layout.fillWidth: true
                visible: gate.account !== null && gate.account.isAuthenticating
                spacing: 10
                BusyIndicator {
                    running: parent.visible
                    implicitWidth: 14
                    implicitHeight: 14
                    padding: 0
                }
                VeskText {
                    text: L10n.string("正在打开登录页…")
                    font.pixelSize: 12
                    color: VeskTheme.textSecondary
                }
                Item { Layout.fillWidth: true }
                VeskPressable {
                    objectName: "cancelSignInButton"
                    text: L10n.string("取消登录")
                    onClicked: gate.account.cancelSignIn()
                    contentItem: VeskText {
                        text: parent.text
                        font.pixelSize: 12
                        color: VeskTheme.accent
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: VeskTheme.separator
            }
            RowLayout {
                Layout.fillWidth: true
                VeskOutlineCapsuleButton {
                    objectName: "recheckButton"
                    visible: gate.account !== null && (gate.account.serviceUnreachable || gate.account.checking)
                    enabled: gate.account !== null && !gate.account.checking
                    opacity: enabled ? 1 : 0.45
                    text: L10n.string("重新检查")
                    onClicked: gate.account.check()
                }
                BusyIndicator {
                    objectName: "checkingIndicator"
                    visible: gate.account !== null && gate.account.checking
                    running: visible
                    implicitWidth: 14
                    implicitHeight: 14
                    padding: 0
                }
                Item { Layout.fillWidth: true }
                VeskPressable {
                    objectName: "quitButton"
                    focus: true
                    text: L10n.string("退出 Vesk")
                    onClicked: if (gate.shell) gate.shell.quit()
                    contentItem: VeskText {
                        text: L10n.string("退出 Vesk")
                        font.pixelSize: 12
                        color: VeskTheme.accent
                    }
                }
            }
        }
    }
}
