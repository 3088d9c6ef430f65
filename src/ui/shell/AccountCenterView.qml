import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Shell

// The account centre: signed out, the website sign-in with whether the service offers a route, its
// progress and its failure; signed in, the current account and the login methods to bind to it.
// 460 wide, as tall as its content: where the window leaves it less room, the part between the
// header and the footer scrolls, the close button and "完成" staying in view.
Rectangle {
    id: centre
    property AccountCenterModel model: null
    readonly property bool signedIn: model !== null && model.signedIn
    signal dismissed()

    implicitWidth: 460
    implicitHeight: column.implicitHeight
    color: VeskTheme.windowBg
    radius: 12

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: VeskTheme.separator
    }
    component IconTile: Rectangle {
        property string symbol
        property real tileSize: 36
        property real symbolSize: 15
        property bool active: true
        implicitWidth: tileSize
        implicitHeight: tileSize
        radius: 9
        color: active ? VeskTheme.withOpacity(VeskTheme.accent, 0.14) : VeskTheme.pillSubtleFill
        SystemSymbol {
            anchors.centerIn: parent
            name: parent.symbol
            size: parent.symbolSize
            font.weight: Font.DemiBold
            color: parent.active ? VeskTheme.accent : VeskTheme.textMuted
        }
    }
    component ProgressRow: Rectangle {
        Layout.fillWidth: true
        implicitHeight: progressContent.implicitHeight + 18
        radius: 8
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.separator
        RowLayout {
            id: progressContent
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 8
            BusyIndicator { running: parent.visible; implicitWidth: 14; implicitHeight: 14; padding: 0 }
            VeskText {
                text: L10n.string("正在打开登录页…")
                font.pixelSize: 12
                color: VeskTheme.textSecondary
            }
            Item { Layout.fillWidth: true }
            VeskPressable {
                objectName: "cancelSignInButton"
                text: L10n.string("取消登录")
                onClicked: centre.model.cancelSignIn()
                contentItem: VeskText {
                    text: parent.text
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: VeskTheme.accent
                }
            }
        }
    }
    component FailureRow: Rectangle {
        property bool retry: false
        Layout.fillWidth: true
        implicitHeight: failureContent.implicitHeight + 24
        radius: 8
        color: VeskTheme.withOpacity(VeskTheme.warning, 0.08)
        RowLayout {
            id: failureContent
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8
            SystemSymbol { name: "exclamationmark.triangle.fill"; size: 12; color: VeskTheme.warning }
            VeskText {
                objectName: "failureMessage"
                Layout.fillWidth: true
                // The store's message, as written.
                text: centre.model ? centre.model.failureMessage : ""
                font.pixelSize: 12
                color: VeskTheme.warning
                wrapMode: Text.Wrap
            }
            VeskPressable {
                objectName: "retrySignInButton"
                visible: parent.parent.retry
                text: L10n.string("重新登录")
                onClicked: centre.model.retrySignIn()
                contentItem: VeskText {
                    text: parent.text
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: VeskTheme.accent
                }
            }
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 0

        // Header.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 20
            Layout.bottomMargin: 20
            spacing: 14
            IconTile {
                Layout.alignment: Qt.AlignTop
                tileSize: 38
                symbolSize: 17
                radius: 10
                symbol: centre.signedIn ? "person.badge.shield.checkmark.fill" : "person.crop.circle.fill"
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                VeskText {
                    objectName: "centreTitle"
                    text: L10n.string(centre.signedIn ? "登录方式" : "登录 Vesk")
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: VeskTheme.textPrimary
                }
                VeskText {
                    Layout.fillWidth: true
                    text: L10n.string(centre.signedIn ? "为现在的账号绑定登录方式。"
                                                      : "打开官网选择登录方式，首次验证自动创建账号。验证后回到 App，云同步仍由你单独选择开启。")
                    font.pixelSize: 13
                    lineHeight: 1.15
                    color: VeskTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
            VeskPressable {
                id: closeButton
                objectName: "closeButton"
                Layout.alignment: Qt.AlignTop
                implicitWidth: 28
                implicitHeight: 28
                text: L10n.string("关闭账号窗口")
                Accessible.name: text
                onClicked: centre.dismissed()
                contentItem: SystemSymbol {
                    name: "xmark"
                    size: 12
                    color: closeButton.hovered ? VeskTheme.textPrimary : VeskTheme.textSecondary
                }
                background: Rectangle {
                    radius: 7
                    color: closeButton.hovered ? VeskTheme.cardHoverBg : VeskTheme.cardBg
                    border.width: 1
                    border.color: VeskTheme.separator
                }
            }
        }
        Divider {}

        // Content.
        VeskScrollView {
            id: contentScroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 0
            Layout.preferredHeight: content.implicitHeight + 48
            contentWidth: availableWidth
            contentHeight: content.implicitHeight + 48
            ColumnLayout {
                id: content
                x: 24
                y: 24
                width: contentScroller.availableWidth - 48
                spacing: 16

                // Signed in: the current account.
                Rectangle {
                    objectName: "currentAccountCard"
                    visible: centre.signedIn
                    Layout.fillWidth: true
                    implicitHeight: accountRow.implicitHeight + 28
                    radius: 12
                    color: VeskTheme.cardBg
                    border.width: 1
                    border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.22)
                    RowLayout {
                        id: accountRow
                        anchors.fill: parent
                        anchors.margins: 14
                        spacing: 12
                        Rectangle {
                            implicitWidth: 40
                            implicitHeight: 40
                            radius: 20
                            color: VeskTheme.withOpacity(VeskTheme.accent, 0.14)
                            border.width: 1
                            border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.32)
                            VeskText {
                                anchors.centerIn: parent
                                text: centre.model ? centre.model.initial : ""
                                font.pixelSize: 15
                                font.weight: Font.Bold
                                color: VeskTheme.accent
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 3
                            RowLayout {
                                spacing: 7
                                VeskText {
                                    objectName: "accountName"
                                    Layout.maximumWidth: 240
                                    text: centre.model ? centre.model.displayName : ""
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                    color: VeskTheme.textPrimary
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                }
                                Rectangle {
                                    implicitWidth: badge.implicitWidth + 14
                                    implicitHeight: badge.implicitHeight + 4
                                    radius: height / 2
                                    color: VeskTheme.withOpacity(VeskTheme.accent, 0.14)
                                    VeskText {
                                        id: badge
                                        anchors.centerIn: parent
                                        text: L10n.string("当前账号")
                                        font.pixelSize: 11
                                        font.weight: Font.DemiBold
                                        color: VeskTheme.accent
                                    }
                                }
                            }
                            VeskText {
                                Layout.fillWidth: true
                                text: L10n.string("绑定新登录方式不会新建账号")
                                font.pixelSize: 12
                                color: VeskTheme.textMuted
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
                // Signed in without a loaded profile: the binding information is missing.
                Rectangle {
                    objectName: "bindingWarning"
                    visible: centre.model !== null && centre.model.profileMissing
                    Layout.fillWidth: true
                    implicitHeight: warningRow.implicitHeight + 24
                    radius: 12
                    color: VeskTheme.withOpacity(VeskTheme.warning, 0.08)
                    border.width: 1
                    border.color: VeskTheme.withOpacity(VeskTheme.warning, 0.22)
                    RowLayout {
                        id: warningRow
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 10
                        SystemSymbol { name: "exclamationmark.triangle.fill"; size: 13; color: VeskTheme.warning }
                        VeskText {
                            Layout.fillWidth: true
                            text: L10n.string("暂时无法读取绑定信息，请稍后重试。原来的登录方式仍可使用。")
                            font.pixelSize: 12
                            color: VeskTheme.textSecondary
                            wrapMode: Text.Wrap
                        }
                        VeskOutlineCapsuleButton {
                            objectName: "reloadProfileButton"
                            compact: true
                            text: L10n.string("重试")
                            onClicked: centre.model.reloadProfile()
                        }
                    }
                }
                // Signed in: the login methods.
                ColumnLayout {
                    visible: centre.signedIn
                    Layout.fillWidth: true
                    spacing: 10
                    RowLayout {
                        Layout.fillWidth: true
                        VeskText {
                            text: L10n.string("可绑定的登录方式")
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: VeskTheme.textMuted
                        }
                        Item { Layout.fillWidth: true }
                        VeskText {
                            text: L10n.string("任一已绑定方式均可直接登录")
                            font.pixelSize: 12
                            color: VeskTheme.textMuted
                        }
                    }
                    // The rows are made again with each reading of the account: in a positioner, not
                    // right in this layout, which keeps the rows it lost until its next pass (a width
                    // change before that laid out the freed rows).
                    Column {
                        id: bindingRows
                        visible: bindingRepeater.count > 0
                        Layout.fillWidth: true
                        spacing: 10
                        Repeater {
                            id: bindingRepeater
                            model: centre.model ? centre.model.bindingRows : []
                            delegate: Rectangle {
                                id: bindingRow
                                required property var modelData
                                objectName: "bindingRow_" + modelData.method
                                width: bindingRows.width
                                implicitHeight: bindingContent.implicitHeight + 22
                                radius: 12
                                color: VeskTheme.cardBg
                                border.width: 1
                                border.color: modelData.isBound ? VeskTheme.withOpacity(VeskTheme.accent, 0.22) : VeskTheme.separator
                                RowLayout {
                                    id: bindingContent
                                    anchors.fill: parent
                                    anchors.leftMargin: 14
                                    anchors.rightMargin: 14
                                    spacing: 12
                                    IconTile {
                                        tileSize: 34
                                        symbolSize: 14
                                        symbol: bindingRow.modelData.icon
                                        active: bindingRow.modelData.isBound || bindingRow.modelData.isAvailable
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 3
                                        VeskText {
                                            objectName: "bindingTitle"
                                            Layout.fillWidth: true
                                            elide: Text.ElideRight
                                            text: L10n.string(bindingRow.modelData.title)
                                            font.pixelSize: 14
                                            font.weight: Font.DemiBold
                                            color: bindingRow.modelData.isBound || bindingRow.modelData.isAvailable
                                                   ? VeskTheme.textPrimary : VeskTheme.textSecondary
                                        }
                                        VeskText {
                                            objectName: "bindingSubtitle"
                                            Layout.fillWidth: true
                                            // A bound row carries the masked value after its looked-up prefix.
                                            text: bindingRow.modelData.isBound && bindingRow.modelData.method !== "google"
                                                  ? bindingRow.modelData.subtitle.replace(/^(已绑定邮箱：|已绑定手机号：)/,
                                                                                         function (prefix) { return L10n.string(prefix) })
                                                  : L10n.string(bindingRow.modelData.subtitle)
                                            font.pixelSize: 12
                                            color: bindingRow.modelData.isBound ? VeskTheme.textSecondary : VeskTheme.textMuted
                                            maximumLineCount: 1
                                            elide: Text.ElideRight
                                        }
                                    }
                                    // Bound: the badge.
                                    Rectangle {
                                        visible: bindingRow.modelData.isBound
                                        implicitWidth: boundBadge.implicitWidth + 20
                                        implicitHeight: boundBadge.implicitHeight + 10
                                        radius: height / 2
                                        color: VeskTheme.withOpacity(VeskTheme.success, 0.12)
                                        border.width: 1
                                        border.color: VeskTheme.withOpacity(VeskTheme.success, 0.28)
                                        RowLayout {
                                            id: boundBadge
                                            anchors.centerIn: parent
                                            spacing: 4
                                            SystemSymbol { name: "checkmark.circle.fill"; size: 11; color: VeskTheme.success }
                                            VeskText {
                                                text: L10n.string("已绑定")
                                                font.pixelSize: 12
                                                font.weight: Font.DemiBold
                                                color: VeskTheme.success
                                            }
                                        }
                                    }
                                    // Offered: the action.
                                    VeskPressable {
                                        objectName: "bindButton"
                                        visible: !bindingRow.modelData.isBound && bindingRow.modelData.isAvailable
                                        enabled: !bindingRow.modelData.disabled
                                        opacity: enabled ? 1 : 0.45
                                        text: L10n.string(bindingRow.modelData.actionTitle)
                                        leftPadding: 12
                                        rightPadding: 12
                                        topPadding: 6
                                        bottomPadding: 6
                                        onClicked: centre.model.bind(bindingRow.modelData.method)
                                        contentItem: VeskText {
                                            text: parent.text
                                            font.pixelSize: 12
                                            font.weight: Font.DemiBold
                                            color: VeskTheme.onAccent
                                        }
                                        background: Rectangle {
                                            radius: height / 2
                                            gradient: Gradient {
                                                orientation: Gradient.Horizontal
                                                GradientStop { position: 0; color: VeskTheme.accent }
                                                GradientStop { position: 1; color: VeskTheme.accentHover }
                                            }
                                        }
                                    }
                                    // Not offered.
                                    Rectangle {
                                        visible: !bindingRow.modelData.isBound && !bindingRow.modelData.isAvailable
                                        implicitWidth: closedPill.implicitWidth + 20
                                        implicitHeight: closedPill.implicitHeight + 10
                                        radius: height / 2
                                        color: VeskTheme.pillSubtleFill
                                        border.width: 1
                                        border.color: VeskTheme.separator
                                        VeskText {
                                            id: closedPill
                                            anchors.centerIn: parent
                                            text: L10n.string("暂未开放")
                                            font.pixelSize: 12
                                            font.weight: Font.Medium
                                            color: VeskTheme.textMuted
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                // Signed out: the website choice.
                VeskPressable {
                    id: websiteChoice
                    objectName: "websiteChoice"
                    visible: !centre.signedIn
                    Layout.fillWidth: true
                    enabled: centre.model !== null && centre.model.canSignIn
                    opacity: enabled ? 1 : 0.45
                    text: L10n.string("前往官网登录 / 注册")
                    onClicked: centre.model.signIn()
                    contentItem: RowLayout {
                        spacing: 12
                        IconTile { symbol: "person.badge.key.fill" }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            VeskText {
                                text: websiteChoice.text
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: VeskTheme.textPrimary
                            }
                            VeskText {
                                text: L10n.string("支持邮箱、Google 或手机号验证")
                                font.pixelSize: 12
                                color: VeskTheme.textSecondary
                            }
                        }
                        Rectangle {
                            objectName: "routePill"
                            visible: centre.model !== null && centre.model.pillText.length > 0
                            implicitWidth: pillLabel.implicitWidth + 16
                            implicitHeight: pillLabel.implicitHeight + 6
                            radius: height / 2
                            color: VeskTheme.pillSubtleFill
                            VeskText {
                                id: pillLabel
                                anchors.centerIn: parent
                                text: centre.model ? L10n.string(centre.model.pillText) : ""
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: VeskTheme.textMuted
                            }
                        }
                        SystemSymbol { name: "arrow.up.right"; size: 11; font.weight: Font.DemiBold; color: VeskTheme.accent }
                    }
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 12
                    bottomPadding: 12
                    background: Rectangle {
                        radius: 12
                        color: VeskTheme.cardBg
                        border.width: 1
                        border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.25)
                    }
                }
                ProgressRow {
                    objectName: "signInProgress"
                    visible: centre.model !== null && centre.model.isAuthenticating
                }
                FailureRow {
                    objectName: "signInFailure"
                    visible: centre.model !== null && centre.model.failureMessage.length > 0
                    retry: centre.signedIn
                }
            }
        }
        Divider {}

        // Footer.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footerRow.implicitHeight + 28
            color: VeskTheme.withOpacity(VeskTheme.cardBg, 0.45)
            RowLayout {
                id: footerRow
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                spacing: 8
                SystemSymbol { name: "lock.shield"; size: 12; color: VeskTheme.accent }
                VeskText {
                    Layout.fillWidth: true
                    text: L10n.string("本机记录会保留，退出账号也不会删除。")
                    font.pixelSize: 12
                    color: VeskTheme.textMuted
                    wrapMode: Text.Wrap
                }
                VeskOutlineCapsuleButton {
                    objectName: "doneButton"
                    compact: true
                    text: L10n.string("完成")
                    onClicked: centre.dismissed()
                }
            }
        }
    }
}
