import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// The capture scope page: the capture mode, the recording strategy, the launch behaviour and the
// observed-application list. Every control writes through at once.
SettingsScrollPage {
    id: page
    required property var model
    readonly property var settings: page.model.settings

    SettingsPageHeader {
        width: page.columnWidth
        title: "采集范围"
        subtitle: "决定 Vesk 观察哪些应用、以什么粒度采集工作上下文。修改即时生效，与新手引导中的「观察范围」保持同步。"
    }

    SettingsSectionCard {
        width: page.columnWidth
        spacing: 14
        CardTitleRow {
            icon: "rectangle.dashed.badge.record"
            title: "采集方式"
            subtitle: "选择仅记录窗口文字，或同时保存关键画面截图"
        }
        CapsulePicker {
            objectName: "captureModePicker"
            group: L10n.string("采集方式")
            width: parent.width
            enabled: page.model.screenRecordingGranted
            opacity: enabled ? 1 : 0.55
            items: page.model.captureModes.map(mode => ({value: mode, label: page.model.captureModeTitle(mode)}))
            selection: page.model.effectiveCaptureMode
            onPicked: value => page.model.setCaptureMode(value)
        }
        Rectangle {
            width: parent.width
            implicitHeight: consequence.implicitHeight + 24
            radius: 8
            color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.6)
            RowLayout {
                id: consequence
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                SystemSymbol {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 1
                    name: page.model.screenRecordingGranted ? "info.circle" : "exclamationmark.triangle.fill"
                    size: 12.5
                    color: page.model.screenRecordingGranted ? VeskTheme.accent : VeskTheme.warning
                }
                VeskText {
                    objectName: "captureConsequence"
                    Layout.fillWidth: true
                    text: page.model.captureModeConsequence
                    font.pixelSize: 12
                    color: VeskTheme.textSecondary
                    lineHeight: 1.15
                    wrapMode: Text.Wrap
                }
            }
        }
        // When the microphone is on: the user must not find out from a desktop indicator.
        RowLayout {
            width: parent.width
            spacing: 8
            SystemSymbol {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                name: "mic.fill"
                size: 12.5
                color: VeskTheme.textMuted
            }
            VeskText {
                objectName: "callAudioNotice"
                Layout.fillWidth: true
                text: L10n.string("通话录音：前台是会议或聊天程序，或在浏览器里开会时，Vesk 会把麦克风录进本次录制；离开通话即停，录制停止时一并结束。不在观察范围内的应用从不录音。")
                font.pixelSize: 12
                color: VeskTheme.textSecondary
                lineHeight: 1.15
                wrapMode: Text.Wrap
            }
        }
    }

    SettingsSectionCard {
        width: page.columnWidth
        RecordingSettingsCard {
            width: parent.width
            model: page.model
        }
    }

    SettingsSectionCard {
        width: page.columnWidth
        spacing: 16
        CardTitleRow {
            icon: "power.circle"
            title: "录制与启动行为"
            subtitle: "配置应用启动、开机登录与菜单栏图标展示方式"
        }
        SettingsDivider {}
        SettingSwitchRow {
            title: "启动后自动开始录制"
            detail: "默认开启。已授予屏幕录制权限时，每次启动 Vesk 自动开始观察；若你手动暂停录制，本次会话内不会再擅自恢复。"
            checked: page.settings.autoStartRecording
            onToggled: on => page.settings.autoStartRecording = on
        }
        SettingsDivider {}
        SettingSwitchRow {
            objectName: "launchAtLoginSwitch"
            title: "登录后自动启动 Vesk"
            detail: "默认开启，将 Vesk 加入桌面的登录自启动项，登录桌面后 Vesk 随之打开。"
            checked: page.settings.launchAtLogin
            onToggled: on => page.model.setLaunchAtLogin(on)
        }
        LoginItemErrorLine {
            width: parent.width
            model: page.model
        }
        SettingsDivider {}
        SettingSwitchRow {
            title: "停录时隐藏菜单栏图标"
            detail: "未录制时收起顶部菜单栏图标保持清爽；录制期间始终显示图标以便随时停止。"
            checked: page.settings.hideMenuBarIcon
            onToggled: on => page.settings.hideMenuBarIcon = on
        }
    }

    SettingsSectionCard {
        width: page.columnWidth
        spacing: 14
        RowLayout {
            width: parent.width
            spacing: 12
            CardTitleRow {
                Layout.fillWidth: true
                icon: "macwindow.on.rectangle"
                title: "观察的应用白名单"
                subtitle: "开启全部代表全量观察；关闭特定应用后，Vesk 在你使用该应用时不会采集任何画面或文字"
            }
            Rectangle {
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: countText.implicitWidth + 20
                implicitHeight: countText.implicitHeight + 8
                radius: height / 2
                color: VeskTheme.withOpacity(VeskTheme.accent, 0.14)
                VeskText {
                    id: countText
                    objectName: "appCount"
                    anchors.centerIn: parent
                    text: page.model.appCountLabel
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: VeskTheme.accent
                }
            }
        }
        Rectangle {
            visible: page.model.captureApps.length === 0
            width: parent.width
            implicitHeight: visible ? emptyRow.implicitHeight + 32 : 0
            radius: 8
            color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.55)
            RowLayout {
                id: emptyRow
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 10
                SystemSymbol {
                    name: "app.dashed"
                    size: 16
                    color: VeskTheme.textMuted
                }
                VeskText {
                    Layout.fillWidth: true
                    text: L10n.string("暂时没有可列出的运行中应用。打开几个常用应用后回到此页即可配置。")
                    font.pixelSize: 13
                    color: VeskTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
        }
        Column {
            width: parent.width
            spacing: 8
            Repeater {
                model: page.model.captureApps
                delegate: Rectangle {
                    id: appRow
                    required property var modelData
                    width: parent.width
                    implicitHeight: appLayout.implicitHeight + 18
                    radius: 8
                    color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.55)
                    border.width: 1
                    border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.75)
                    RowLayout {
                        id: appLayout
                        x: 14
                        y: 9
                        width: parent.width - 28
                        spacing: 12
                        Rectangle {
                            implicitWidth: 28
                            implicitHeight: 28
                            radius: 7
                            color: appRow.modelData.selected ? VeskTheme.withOpacity(VeskTheme.accent, 0.14) : VeskTheme.windowBg
                            SystemSymbol {
                                anchors.centerIn: parent
                                name: appRow.modelData.selected ? "checkmark.rectangle.stack.fill" : "rectangle.slash"
                                size: 12
                                color: appRow.modelData.selected ? VeskTheme.accent : VeskTheme.textMuted
                            }
                        }
                        Column {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            spacing: 2
                            VeskText {
                                width: parent.width
                                text: appRow.modelData.name
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                color: VeskTheme.textPrimary
                                elide: Text.ElideRight
                            }
                            VeskText {
                                width: parent.width
                                text: appRow.modelData.program
                                font.pixelSize: 11
                                font.family: "DejaVu Sans Mono"
                                color: VeskTheme.textMuted
                                elide: Text.ElideMiddle
                            }
                        }
                        SettingsSwitch {
                            objectName: "appSwitch:" + appRow.modelData.bundleID
                            checked: appRow.modelData.selected
                            Accessible.name: appRow.modelData.name
                            onToggled: page.model.toggleCaptureApp(appRow.modelData.bundleID)
                        }
                    }
                }
            }
        }
    }
}
