import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// The notifications page: whether the desktop lets Vesk notify, the ways to ask or repair it, and
// the switches of the three kinds of notice.
SettingsScrollPage {
    id: page
    required property var model

    component NoticeSwitch: Rectangle {
        id: notice
        property string title
        property string detail
        property string hiddenLabel
        property bool checked
        signal toggled(bool on)
        width: parent ? parent.width : 0
        implicitHeight: noticeRow.implicitHeight + 24
        radius: 8
        color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.55)
        RowLayout {
            id: noticeRow
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 16
            Column {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                spacing: 3
                VeskText {
                    width: Math.min(implicitWidth, parent.width)
                    wrapMode: Text.Wrap
                    text: L10n.string(notice.title)
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                VeskText {
                    width: parent.width
                    text: L10n.string(notice.detail)
                    font.pixelSize: 12
                    color: VeskTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
            SettingsSwitch {
                id: noticeToggle
                checked: notice.checked
                Accessible.name: L10n.string(notice.hiddenLabel)
                onToggled: {
                    const value = noticeToggle.checked
                    noticeToggle.checked = Qt.binding(() => notice.checked)
                    notice.toggled(value)
                }
            }
        }
    }

    SettingsPageHeader {
        width: page.columnWidth
        title: "提醒与通知"
        subtitle: "任务到点提醒、新识别的待确认任务、三方 Agent 执行回执均通过系统通知触达。授权后默认开启核心提醒。"
    }

    SettingsSectionCard {
        width: page.columnWidth
        spacing: 16
        RowLayout {
            width: parent.width
            spacing: 12
            CardTitleRow {
                Layout.fillWidth: true
                icon: "bell.badge.fill"
                title: "系统通知授权"
                subtitle: "管理桌面通知服务对 Vesk 的提醒许可"
            }
            Rectangle {
                readonly property color tone: page.model.notificationsAuthorized ? VeskTheme.success : VeskTheme.warning
                implicitWidth: authLabel.implicitWidth + 20
                implicitHeight: authLabel.implicitHeight + 8
                radius: height / 2
                color: VeskTheme.withOpacity(tone, 0.14)
                VeskText {
                    id: authLabel
                    objectName: "notificationAuthLabel"
                    anchors.centerIn: parent
                    text: page.model.notificationAuthLabel
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: parent.tone
                }
            }
        }
        Row {
            spacing: 10
            VeskGoldCapsuleButton {
                objectName: "requestNotificationAuth"
                visible: page.model.notificationAuth === "notDetermined"
                compact: true
                text: L10n.string("请求通知权限")
                onClicked: page.model.requestNotificationAuth()
            }
            VeskOutlineCapsuleButton {
                objectName: "openNotificationSettings"
                // No notification service is no setting the desktop could open.
                visible: page.model.notificationAuth !== "notDetermined" && page.model.notificationAuth !== "denied"
                         && !page.model.notificationsAuthorized
                compact: true
                text: L10n.string("打开系统通知设置")
                onClicked: page.model.openSystemNotificationSettings()
            }
            VeskOutlineCapsuleButton {
                objectName: "openNotificationSettingsAfterError"
                visible: page.model.notificationAuth === "notDetermined" && page.model.notificationAuthError !== ""
                compact: true
                text: L10n.string("打开系统通知设置")
                onClicked: page.model.openSystemNotificationSettings()
            }
            VeskOutlineCapsuleButton {
                compact: true
                text: L10n.string("刷新状态")
                onClicked: page.model.reloadNotificationAuth()
            }
        }
        TextEdit {
            objectName: "notificationAuthError"
            visible: page.model.notificationAuthError !== ""
            width: parent.width
            text: page.model.notificationAuthError
            readOnly: true
            Accessible.role: Accessible.StaticText; Accessible.name: text
            selectByMouse: true
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: VeskTheme.warning
        }
        VeskText {
            objectName: "notificationSettingsHint"
            visible: page.model.notificationSettingsHint !== ""
            width: parent.width
            text: page.model.notificationSettingsHint
            font.pixelSize: 12
            color: VeskTheme.warning
            wrapMode: Text.Wrap
        }
        Column {
            visible: page.model.notificationsAuthorized
            width: parent.width
            spacing: 14
            SettingsDivider {}
            VeskText {
                width: parent.width
                text: L10n.string("通知类型开关（授权后默认开启，可按需单独关闭）")
                font.pixelSize: 12
                font.weight: Font.Medium
                color: VeskTheme.textMuted
                wrapMode: Text.Wrap
            }
            NoticeSwitch {
                title: "新待确认任务提醒"
                detail: "分析完成后有新建议进入「待确认」收件箱时提醒，同一批次合并只发一条。"
                hiddenLabel: "新待确认任务"
                checked: page.model.pendingSuggestionsNotificationEnabled
                onToggled: on => page.model.pendingSuggestionsNotificationEnabled = on
            }
            NoticeSwitch {
                title: "三方 Agent 任务完成回执"
                detail: "派发给外部 Agent 的任务成功回传结果时发送系统通知；失败或取消等异常结果始终提醒。"
                hiddenLabel: "三方任务完成结果"
                checked: page.model.executionResultNotificationEnabled
                onToggled: on => page.model.executionResultNotificationEnabled = on
            }
        }
        // The desktop's answer about its notification service brings the banner at once or takes
        // it (a refresh, the service started or stopped): gone, its room stays a moment while the
        // pointer rests.
        VeskNoticeRoom {
            width: parent.width
            shown: page.model.notificationAuth === "denied"
            failure: true
            Rectangle {
                objectName: "deniedBanner"
                width: parent.width
                implicitHeight: deniedRow.implicitHeight + 24
                radius: 8
                color: VeskTheme.withOpacity(VeskTheme.warning, 0.08)
                RowLayout {
                    id: deniedRow
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 12
                    SystemSymbol {
                        name: "bell.slash.fill"
                        color: VeskTheme.warning
                    }
                    // On this desktop nothing is denied: without a notification service there is no
                    // one to show a reminder.
                    VeskText {
                        Layout.fillWidth: true
                        text: L10n.string("这台桌面没有运行通知服务，提醒不会弹出；通知服务运行后点「刷新状态」。")
                        font.pixelSize: 13
                        color: VeskTheme.warning
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
        SettingsDivider {}
        RowLayout {
            objectName: "releaseAnnouncementSwitch"
            spacing: 10
            SettingsSwitch {
                id: releaseToggle
                checked: page.model.releaseAnnouncementEnabled
                Accessible.name: L10n.string("版本更新公告")
                onToggled: {
                    const value = releaseToggle.checked
                    releaseToggle.checked = Qt.binding(() => page.model.releaseAnnouncementEnabled)
                    page.model.releaseAnnouncementEnabled = value
                }
            }
            VeskText {
                text: L10n.string("版本更新公告")
                font.pixelSize: 13
                color: VeskTheme.textPrimary
            }
        }
        VeskText {
            width: parent.width
            text: L10n.string("升级后首次启动时，在今日页列出这次更新了什么，并发一条系统通知。关闭后两者都不再出现；通知本身仍要系统通知授权才生效。")
            font.pixelSize: 11
            color: VeskTheme.textMuted
            wrapMode: Text.Wrap
        }
    }
}
