import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Shell

// A web page asks to sign its visitor in with the Vesk account: the site, the account, and approve
// or cancel. Shown exactly while a request waits; it has no close of its own (while an approval is
// being sent it cannot be closed at all).
Popup {
    id: sheet
    property WebLoginSheetModel model: null
    readonly property bool hasError: model !== null && model.hasError
    readonly property bool submitting: model !== null && model.isSubmitting && !hasError

    objectName: "webLoginApprovalSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 24
    width: 440
    // At least 310 high; more when a long site, name or reason needs it.
    height: Math.max(310, implicitHeight)
    closePolicy: Popup.NoAutoClose
    visible: model !== null && model.shown

    Overlay.modal: Rectangle { color: VeskTheme.withOpacity("black", 0.18) }
    background: Rectangle {
        radius: 12
        color: VeskTheme.windowBg
        border.width: 1
        border.color: VeskTheme.separator
    }

    component Label13: VeskText {
        Layout.preferredWidth: 80
        font.pixelSize: 13
        font.weight: Font.Medium
        color: VeskTheme.textSecondary
    }

    contentItem: FocusScope {
        focus: true
        implicitHeight: column.implicitHeight
        Keys.onEscapePressed: if (sheet.model && !sheet.submitting) sheet.model.cancel()
        Keys.onReturnPressed: if (sheet.model && !sheet.submitting && !sheet.hasError) sheet.model.approve()
        Keys.onEnterPressed: if (sheet.model && !sheet.submitting && !sheet.hasError) sheet.model.approve()

        ColumnLayout {
            id: column
            anchors.fill: parent
            spacing: 18
            RowLayout {
                spacing: 12
                SystemSymbol { name: "globe.badge.chevron.backward"; size: 28; color: VeskTheme.accent }
                ColumnLayout {
                    spacing: 2
                    VeskText {
                        text: L10n.string("网页登录授权")
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: VeskTheme.textPrimary
                    }
                    VeskText {
                        text: L10n.string("网页请求使用您的 Vesk 账户登录")
                        font.pixelSize: 12
                        color: VeskTheme.textSecondary
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: VeskTheme.separator }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: details.implicitHeight + 24
                radius: 8
                color: VeskTheme.cardBg
                ColumnLayout {
                    id: details
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 10
                    RowLayout {
                        Layout.alignment: Qt.AlignTop
                        Label13 { text: L10n.string("来源网站：") }
                        VeskText {
                            objectName: "origin"
                            Layout.fillWidth: true
                            // The site as the service reported it ("官方网站" when it could not ask).
                            text: sheet.model ? L10n.string(sheet.model.origin) : ""
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: VeskTheme.textPrimary
                            wrapMode: Text.Wrap
                        }
                    }
                    RowLayout {
                        Label13 { Layout.alignment: Qt.AlignTop; text: L10n.string("登录账户：") }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            VeskText {
                                objectName: "accountName"
                                Layout.fillWidth: true
                                text: sheet.model ? sheet.model.accountDisplayName : ""
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: VeskTheme.textPrimary
                                wrapMode: Text.Wrap
                            }
                            VeskText {
                                objectName: "accountDetail"
                                Layout.fillWidth: true
                                visible: text.length > 0
                                text: sheet.model ? sheet.model.accountDetail : ""
                                font.pixelSize: 12
                                color: VeskTheme.textMuted
                            }
                        }
                    }
                }
            }
            VeskText {
                objectName: "messageLine"
                Layout.fillWidth: true
                Layout.topMargin: sheet.hasError ? 4 : 0
                Layout.bottomMargin: sheet.hasError ? 4 : 0
                // The reason is one of the client's own sentences (in the running language when it
                // has an English form), or as the service gave it.
                text: sheet.hasError ? L10n.string(sheet.model.errorMessage)
                                     : L10n.string("确认后，该网页将换取独立的网页会话。您的本地凭证和刷新令牌不会交给网页。")
                font.pixelSize: 12
                color: sheet.hasError ? VeskTheme.warning : VeskTheme.textMuted
                wrapMode: Text.Wrap
            }
            Item { Layout.fillHeight: true }
            RowLayout {
                Layout.fillWidth: true
                VeskOutlineCapsuleButton {
                    objectName: "cancelButton"
                    visible: !sheet.hasError
                    enabled: !sheet.submitting
                    opacity: enabled ? 1 : 0.45
                    text: L10n.string("取消")
                    onClicked: sheet.model.cancel()
                }
                Item { Layout.fillWidth: true }
                VeskOutlineCapsuleButton {
                    objectName: "closeButton"
                    visible: sheet.hasError
                    text: L10n.string("关闭")
                    onClicked: sheet.model.cancel()
                }
                VeskPressable {
                    id: approveButton
                    objectName: "approveButton"
                    visible: !sheet.hasError
                    enabled: !sheet.submitting
                    opacity: enabled ? 1 : 0.6
                    text: L10n.string("确认登录")
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 8
                    bottomPadding: 8
                    onClicked: sheet.model.approve()
                    contentItem: RowLayout {
                        spacing: 6
                        BusyIndicator {
                            visible: sheet.submitting
                            running: visible
                            implicitWidth: 14
                            implicitHeight: 14
                            padding: 0
                        }
                        VeskText {
                            text: approveButton.text
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: VeskTheme.onAccent
                        }
                    }
                    background: Rectangle {
                        radius: 8
                        color: VeskTheme.accent
                    }
                }
            }
        }
    }
}
