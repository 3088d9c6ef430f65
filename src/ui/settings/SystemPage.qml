import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// The system page: the theme, the interface and model-output language (with a relaunch), and the
// start-up and tray-icon behaviour.
SettingsScrollPage {
    id: page
    required property var model
    readonly property var settings: page.model.settings

    SettingsPageHeader {
        width: page.columnWidth
        title: "系统"
        subtitle: "配置界面主题风格、显示语言以及应用常驻行为。"
    }

    SettingsSectionCard {
        width: page.columnWidth
        spacing: 14
        CardTitleRow {
            icon: "paintbrush.pointed"
            title: "界面外观"
            subtitle: "选择适合你日常工作环境的明暗色彩主题"
        }
        CapsulePicker {
            objectName: "appearancePicker"
            group: L10n.string("界面外观")
            width: parent.width
            items: [{value: "light", label: L10n.string("浅色（经典）")}, {value: "dark", label: L10n.string("深色（奢华金）")}]
            selection: page.settings.appearance
            onPicked: value => page.model.setAppearance(value)
        }
    }

    SettingsSectionCard {
        width: page.columnWidth
        spacing: 14
        CardTitleRow {
            icon: "globe"
            title: "界面与 AI 语言"
            subtitle: "选择 Vesk 界面及 AI 分析产出的默认语言（切换后需重启应用生效）"
        }
        CapsulePicker {
            objectName: "languagePicker"
            group: L10n.string("界面与 AI 语言")
            width: parent.width
            items: page.model.languageOptions.map(option => ({value: option.raw, label: option.title}))
            selection: page.settings.languageSetting
            onPicked: value => page.model.chooseLanguage(value)
        }
    }

    SettingsSectionCard {
        width: page.columnWidth
        spacing: 16
        CardTitleRow {
            icon: "macwindow"
            title: "启动与菜单栏"
            subtitle: "管理开机自启与顶部状态栏图标显示"
        }
        SettingsDivider {}
        SettingSwitchRow {
            title: "登录后自动启动 Vesk"
            detail: "登录桌面后自动打开 Vesk 的窗口。"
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
            detail: "暂停录制时隐藏顶部菜单栏图标；录制进行中始终展示状态图标。"
            checked: page.settings.hideMenuBarIcon
            onToggled: on => page.settings.hideMenuBarIcon = on
        }
    }
}
