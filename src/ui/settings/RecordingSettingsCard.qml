import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// How the recorder samples the screen: smart capture or a fixed interval, adaptive sampling, the
// interval with its presets and slider, the screenshot quality and self-capture. Reads and writes
// the settings store directly; the store clamps and saves.
Column {
    id: card
    required property var model
    readonly property var settings: card.model.settings

    spacing: 18

    component IntervalControl: Column {
        id: control
        property string title
        property string hint
        property real value
        signal chosen(real seconds)
        width: parent ? parent.width : 0
        spacing: 12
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
                    text: L10n.string(control.title)
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                VeskText {
                    width: parent.width
                    text: L10n.string(control.hint)
                    font.pixelSize: 12
                    color: VeskTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
            Rectangle {
                Layout.alignment: Qt.AlignTop
                implicitWidth: chip.implicitWidth + 24
                implicitHeight: chip.implicitHeight + 10
                radius: height / 2
                color: VeskTheme.withOpacity(VeskTheme.accent, 0.14)
                VeskText {
                    id: chip
                    objectName: "intervalChip"
                    anchors.centerIn: parent
                    text: card.model.intervalLabel(control.value)
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: VeskTheme.accent
                }
            }
        }
        Row {
            id: presets
            width: parent.width
            spacing: 8
            Repeater {
                model: card.model.intervalPresets
                delegate: VeskSegment {
                    id: preset
                    required property var modelData
                    selected: card.model.isPresetSelected(control.value, modelData)
                    width: (presets.width - 6 * presets.spacing) / 7
                    text: card.model.intervalShort(modelData)
                    topPadding: 7
                    bottomPadding: 7
                    onClicked: control.chosen(modelData)
                    contentItem: VeskText {
                        text: preset.text
                        font.pixelSize: 12
                        font.weight: preset.selected ? Font.DemiBold : Font.Medium
                        color: preset.selected ? VeskTheme.textPrimary : VeskTheme.textSecondary
                        horizontalAlignment: Text.AlignHCenter
                    }
                    background: Rectangle {
                        radius: 8
                        color: preset.selected ? VeskTheme.withOpacity(VeskTheme.accent, 0.18)
                                               : VeskTheme.withOpacity(VeskTheme.windowBg, 0.65)
                        border.width: 1
                        border.color: preset.selected ? VeskTheme.withOpacity(VeskTheme.accent, 0.45) : VeskTheme.separator
                    }
                }
            }
        }
        Column {
            width: parent.width
            spacing: 4
            SettingsSlider {
                width: parent.width
                from: 1
                to: 60
                stepSize: 1
                value: control.value
                Accessible.name: L10n.string(control.title)
                onMoved: control.chosen(value)
            }
            RowLayout {
                width: parent.width
                VeskText {
                    text: card.model.intervalShort(1) + L10n.string("（更密）")
                    font.pixelSize: 11
                    color: VeskTheme.textMuted
                }
                Item { Layout.fillWidth: true }
                VeskText {
                    text: card.model.intervalShort(60) + L10n.string("（更省）")
                    font.pixelSize: 11
                    color: VeskTheme.textMuted
                }
            }
        }
    }

    RowLayout {
        width: card.width
        spacing: 12
        IconTile { symbol: "camera.viewfinder" }
        Column {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            spacing: 2
            VeskText {
                width: Math.min(implicitWidth, parent.width)
                wrapMode: Text.Wrap
                text: L10n.string("录制与采样策略")
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
            }
            VeskText {
                width: parent.width
                text: L10n.string("控制画面捕获触发方式、采样频率与图像清晰度")
                font.pixelSize: 12
                color: VeskTheme.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }
    SettingsDivider {}
    SettingSwitchRow {
        objectName: "smartCaptureSwitch"
        title: "智能事件截图"
        badge: "推荐"
        detail: "在切换应用、点击、打字、滚动时按需捕获画面；关闭后改为固定时间间隔截屏。"
        checked: card.settings.smartCapture
        onToggled: on => card.settings.smartCapture = on
    }
    SettingsDivider {}
    SettingSwitchRow {
        visible: card.settings.smartCapture
        title: "自适应抽帧"
        detail: "根据点击与打字频率动态调整采样节奏，无操作时自动拉长兜底间隔，减少重复画面。"
        checked: card.settings.adaptiveCapture
        onToggled: on => card.settings.adaptiveCapture = on
    }
    SettingsDivider { visible: card.settings.smartCapture }
    IntervalControl {
        objectName: "heartbeatInterval"
        visible: card.settings.smartCapture
        title: "无操作兜底间隔"
        hint: "智能模式下，长时间无点击或切换窗口时仍按此间隔补拍一帧，保证时间线完整。"
        value: card.settings.heartbeatInterval
        onChosen: seconds => card.settings.heartbeatInterval = seconds
    }
    IntervalControl {
        objectName: "captureInterval"
        visible: !card.settings.smartCapture
        title: "固定截图间隔"
        hint: "按固定节奏截屏；间隔越短帧数越多，磁盘占用与视觉分析开销越高。"
        value: card.settings.captureInterval
        onChosen: seconds => card.settings.captureInterval = seconds
    }
    SettingsDivider {}
    Column {
        width: card.width
        spacing: 10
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
                    text: L10n.string("截图画面质量")
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                VeskText {
                    width: parent.width
                    text: L10n.string("影响本地磁盘占用与视觉模型对小字号文本的识别率")
                    font.pixelSize: 12
                    color: VeskTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
            Rectangle {
                implicitWidth: qualityChip.implicitWidth + 20
                implicitHeight: qualityChip.implicitHeight + 8
                radius: height / 2
                color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.65)
                VeskText {
                    id: qualityChip
                    objectName: "qualityChip"
                    anchors.centerIn: parent
                    text: card.model.qualityLabel(card.settings.jpegQuality)
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
            }
        }
        SettingsSlider {
            width: parent.width
            from: 0.3
            to: 1.0
            stepSize: 0.1
            value: card.settings.jpegQuality
            Accessible.name: L10n.string("截图画面质量")
            onMoved: card.settings.jpegQuality = value
        }
        RowLayout {
            width: parent.width
            VeskText {
                text: L10n.string("更省磁盘空间")
                font.pixelSize: 11
                color: VeskTheme.textMuted
            }
            Item { Layout.fillWidth: true }
            VeskText {
                text: L10n.string("更高文字清晰度")
                font.pixelSize: 11
                color: VeskTheme.textMuted
            }
        }
    }
    SettingsDivider {}
    SettingSwitchRow {
        title: "允许捕获 Vesk 自身窗口"
        detail: "默认关闭：录制期间会自动滤除 Vesk 自身界面，避免把任务列表重复识别成新建议。开启后可正常截取 Vesk 窗口。"
        checked: card.settings.allowSelfCapture
        onToggled: on => card.settings.allowSelfCapture = on
    }
}
