import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// The privacy and authorisation page: the desktop permissions, screen analysis with the model key
// and its channel, sign-in sync, what a conversation sends, and the local data.
// The notices under the key and the permissions come with replies (a save, a check): they keep
// their room while the pointer rests, so that the buttons below stay under it.
SettingsScrollPage {
    id: page
    required property var model
    readonly property var settings: page.model.settings
    readonly property var permissions: page.model.permissions
    readonly property var syncCard: page.model.syncCard

    SettingsPageHeader {
        width: page.columnWidth
        title: "隐私与授权"
        subtitle: page.model.privacyPageSubtitle
    }

    SettingsSectionCard {
        width: page.columnWidth
        spacing: 14
        RowLayout {
            width: parent.width
            CardTitleRow {
                Layout.fillWidth: true
                icon: "checkmark.shield"
                title: "系统权限"
                subtitle: "Vesk 依赖以下系统权限感知前台工作窗口并捕获画面"
            }
            VeskOutlineCapsuleButton {
                compact: true
                text: L10n.string("刷新状态")
                onClicked: page.model.checkPermissions()
            }
        }
        Column {
            width: parent.width
            spacing: 10
            PermissionLine {
                width: parent.width
                icon: "hand.raised.fill"
                title: "辅助功能"
                detail: "用于读取当前激活应用、窗口标题及派发自动交接动作"
                granted: page.permissions.accessibilityGranted
                actionTitle: "打开辅助功能设置"
                onAction: page.model.openAccessibilitySettings()
            }
            PermissionLine {
                width: parent.width
                icon: "rectangle.dashed.badge.record"
                title: "屏幕录制"
                detail: "用于截取关键工作画面，关闭时退回纯文本观察"
                granted: page.permissions.screenRecordingGranted
                // An X11 desktop has no screen-recording permission to open: only the way to get
                // the screen back is shown, and only while it is missing.
                actionTitle: page.permissions.screenRecordingGranted ? "" : "查看解决办法"
                onAction: page.model.openScreenRecordingSettings()
            }
            VeskNoticeRoom {
                shown: page.model.permissionGuidance !== ""
                failure: true
                width: parent.width
                VeskText {
                    width: parent.width
                    objectName: "permissionGuidance"
                    text: page.model.permissionGuidance
                    font.pixelSize: 12
                    color: VeskTheme.warning
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    SettingsSectionCard {
        width: page.columnWidth
        spacing: 14
        SettingSwitchRow {
            objectName: "autoAnalyzeSwitch"
            icon: "sparkles.tv"
            title: "屏幕分析与模型密钥"
            detail: "将关键画面与文本发送给视觉/语言模型，还原当前工作主线并提炼待确认建议。"
            checked: page.settings.autoAnalyze
            onToggled: on => page.settings.autoAnalyze = on
        }
        SettingsDivider { visible: page.settings.autoAnalyze }
        Column {
            visible: page.settings.autoAnalyze
            width: parent.width
            spacing: 8
            VeskText {
                // Without the hosted channel the key is the only road to the model.
                text: page.model.accountServiceConfigured ? L10n.string("自定义 DashScope API Key（可选）")
                                                          : L10n.string("DashScope API Key（必填）")
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
            }
            APIKeyField {
                width: parent.width
                model: page.model
            }
            VeskNoticeRoom {
                shown: page.model.discardedKeyNotice !== ""
                failure: true
                width: parent.width
                VeskText {
                    width: parent.width
                    objectName: "discardedKeyNotice"
                    text: page.model.discardedKeyNotice
                    font.pixelSize: 12
                    color: VeskTheme.warning
                    wrapMode: Text.Wrap
                }
            }
        }
        APIStatusPanel {
            visible: page.settings.autoAnalyze
            width: parent.width
            status: page.model.statusPanel
        }
        SettingsDivider { visible: page.settings.autoAnalyze }
        RowLayout {
            visible: page.settings.autoAnalyze
            width: parent.width
            VeskText {
                Layout.fillWidth: true
                text: L10n.string("全量重算历史录制")
                font.pixelSize: 13
                font.weight: Font.Medium
                color: VeskTheme.textPrimary
            }
            VeskOutlineCapsuleButton {
                objectName: "reanalyzeButton"
                compact: true
                text: L10n.string("重新分析所有录制")
                enabled: page.model.canReanalyze
                opacity: enabled ? 1 : 0.45
                onClicked: page.model.confirmReanalysis = true
            }
        }
    }

    SettingsSectionCard {
        width: page.columnWidth
        spacing: 14
        // A build without the account service has no sign-in and no sync to describe.
        SettingSwitchRow {
            objectName: "syncSwitch"
            visible: page.model.accountServiceConfigured
            icon: "icloud.and.arrow.up"
            title: "登录同步"
            detail: "登录后才可用。只有你另行开启，结构化工作知识（软件能力、人物 / 项目关系、任务与执行状态）才会上传。"
            checked: page.syncCard ? page.syncCard.syncEnabled : false
            switchEnabled: page.syncCard ? page.syncCard.signedIn : false
            onToggled: on => page.syncCard.setSyncEnabled(on)
        }
        SettingsDivider { visible: page.model.accountServiceConfigured }
        Column {
            objectName: "noCloudService"
            visible: !page.model.accountServiceConfigured || !page.syncCard
            width: parent.width
            spacing: 10
            Row {
                spacing: 8
                SystemSymbol {
                    name: "icloud.slash"
                    color: VeskTheme.warning
                    size: 13.5
                }
                VeskText {
                    text: L10n.string("没有登录与云同步")
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: VeskTheme.warning
                }
            }
            VeskText {
                width: parent.width
                text: L10n.string("这个版本没有登录与云同步：录制、任务、记忆和关系库只保存在这台电脑上。")
                font.pixelSize: 12
                color: VeskTheme.textSecondary
                wrapMode: Text.Wrap
            }
        }
        // Signed in: the account row, the sync row and what switching off did.
        Column {
            objectName: "syncSignedIn"
            visible: page.model.accountServiceConfigured && !!page.syncCard && page.syncCard.signedIn
            width: parent.width
            spacing: 10
            RowLayout {
                width: parent.width
                SystemSymbol {
                    name: "person.crop.circle.badge.checkmark"
                    color: VeskTheme.textPrimary
                    size: 14
                }
                VeskText {
                    objectName: "syncAccountText"
                    Layout.fillWidth: true
                    text: !page.syncCard ? "" : page.syncCard.accountTextIsKey ? L10n.string(page.syncCard.accountText)
                                                                              : page.syncCard.accountText
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: page.syncCard && page.syncCard.failureMessage.length > 0 ? VeskTheme.danger : VeskTheme.textPrimary
                    wrapMode: Text.Wrap
                }
                VeskOutlineCapsuleButton {
                    objectName: "syncSignOut"
                    compact: true
                    text: L10n.string("退出登录")
                    onClicked: page.syncCard.signOut()
                }
            }
            RowLayout {
                width: parent.width
                VeskText {
                    text: page.syncCard ? L10n.format("待同步 %lld 条", [page.syncCard.pendingCount]) : ""
                    font.pixelSize: 12
                    color: VeskTheme.textSecondary
                }
                VeskText {
                    visible: !!page.syncCard && page.syncCard.lastSyncText.length > 0
                    text: page.syncCard ? L10n.format("· 最近同步：%@", [page.syncCard.lastSyncText]) : ""
                    font.pixelSize: 12
                    color: VeskTheme.textMuted
                }
                Item { Layout.fillWidth: true }
                VeskOutlineCapsuleButton {
                    objectName: "syncNow"
                    compact: true
                    text: L10n.string("立即同步")
                    enabled: !!page.syncCard && page.syncCard.syncEnabled && !page.syncCard.isSyncing
                    opacity: enabled ? 1 : 0.45
                    onClicked: page.syncCard.syncNow()
                }
            }
            VeskText {
                objectName: "syncStopNotice"
                visible: text.length > 0
                width: parent.width
                text: page.syncCard && page.syncCard.stopNotice.length > 0 ? L10n.string(page.syncCard.stopNotice) : ""
                font.pixelSize: 12
                color: VeskTheme.textMuted
                wrapMode: Text.Wrap
            }
        }
        // Signed out: the way to sign in, and why the last attempt or sync failed.
        Column {
            objectName: "syncSignedOut"
            visible: page.model.accountServiceConfigured && !!page.syncCard && !page.syncCard.signedIn
            width: parent.width
            spacing: 10
            VeskGoldCapsuleButton {
                objectName: "syncSignIn"
                text: L10n.string("登录 / 注册")
                onClicked: page.syncCard.signIn()
            }
            VeskText {
                visible: text.length > 0
                width: parent.width
                text: page.syncCard ? page.syncCard.failureMessage : ""
                font.pixelSize: 12
                color: VeskTheme.danger
                wrapMode: Text.Wrap
            }
        }
    }

    SettingsSectionCard {
        width: page.columnWidth
        RowLayout {
            width: parent.width
            spacing: 12
            IconTile {
                Layout.alignment: Qt.AlignTop
                implicitWidth: 32
                implicitHeight: 32
                symbol: "bubble.left.and.exclamationmark.bubble.right"
                symbolSize: 14
            }
            Column {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                spacing: 6
                VeskText {
                    width: Math.min(implicitWidth, parent.width)
                    wrapMode: Text.Wrap
                    text: L10n.string("对话与记忆")
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                VeskText {
                    width: parent.width
                    text: page.model.conversationCardDetail
                    font.pixelSize: 13
                    color: VeskTheme.textSecondary
                    lineHeight: 1.2
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    SettingsSectionCard {
        width: page.columnWidth
        spacing: 14
        CardTitleRow {
            icon: "externaldrive.badge.timemachine"
            title: "本机存储与数据管理"
            subtitle: "查看本地数据库目录、重新运行新手引导或清理历史录制数据"
        }
        SettingsDivider {}
        RowLayout {
            width: parent.width
            spacing: 12
            Column {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                spacing: 3
                VeskText {
                    width: Math.min(implicitWidth, parent.width)
                    wrapMode: Text.Wrap
                    text: L10n.string("本地数据存储位置")
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: VeskTheme.textPrimary
                }
                TextInput {
                    width: parent.width
                    text: page.model.dataFolderPath
                    readOnly: true
                    selectByMouse: true
                    clip: true
                    font.pixelSize: 12
                    font.family: "DejaVu Sans Mono"
                    color: VeskTheme.textMuted
                }
            }
            VeskOutlineCapsuleButton {
                compact: true
                text: L10n.string("在文件管理器中打开")
                onClicked: page.model.openDataFolder()
            }
        }
        SettingsDivider {}
        RowLayout {
            width: parent.width
            spacing: 12
            Column {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                spacing: 3
                VeskText {
                    width: Math.min(implicitWidth, parent.width)
                    wrapMode: Text.Wrap
                    text: L10n.string("新手引导流程")
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: VeskTheme.textPrimary
                }
                VeskText {
                    width: parent.width
                    text: L10n.string("重新打开首次启动时的权限、采集范围与工作资料配置向导。")
                    font.pixelSize: 12
                    color: VeskTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
            VeskOutlineCapsuleButton {
                compact: true
                text: L10n.string("重置引导流程")
                onClicked: page.model.resetOnboarding()
            }
        }
        SettingsDivider {}
        RowLayout {
            width: parent.width
            spacing: 12
            Column {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                spacing: 3
                VeskText {
                    width: Math.min(implicitWidth, parent.width)
                    wrapMode: Text.Wrap
                    text: L10n.string("清空采集数据")
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: VeskTheme.danger
                }
                VeskText {
                    width: parent.width
                    text: L10n.string("将本机全部录制会话与分析结果移入废纸篓，此操作不可恢复。")
                    font.pixelSize: 12
                    color: VeskTheme.textMuted
                    wrapMode: Text.Wrap
                }
            }
            VeskOutlineCapsuleButton {
                objectName: "wipeButton"
                compact: true
                text: L10n.string("清空…")
                enabled: page.model.canWipe
                opacity: enabled ? 1 : 0.45
                onClicked: page.model.confirmWipeCapture = true
            }
        }
        Column {
            objectName: "wipeReport"
            visible: page.model.wipeReport.length > 0
            width: parent.width
            spacing: 4
            Repeater {
                model: page.model.wipeReport
                delegate: VeskText {
                    required property string modelData
                    width: parent.width
                    text: modelData
                    font.pixelSize: 12
                    color: VeskTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
