import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Onboarding

// The two permissions observation needs, each with its state and a request button, a refresh and a
// way to the desktop's settings, and three cards on what stays on this computer.
ColumnLayout {
    id: step
    required property OnboardingModel model
    spacing: 24

    component PermissionRow: Rectangle {
        id: row
        property string icon
        property string title
        property string subtitle
        property bool granted
        signal requested()
        Layout.fillWidth: true
        implicitHeight: content.implicitHeight + 24
        radius: 8
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.separator
        RowLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            SystemSymbol {
                Layout.preferredWidth: 32
                name: row.icon
                size: 16
                color: VeskTheme.accent
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                VeskText {
                    Layout.fillWidth: true
                    text: L10n.string(row.title)
                    font.pixelSize: 13
                    font.bold: true
                    color: VeskTheme.textPrimary
                }
                VeskText {
                    Layout.fillWidth: true
                    text: L10n.string(row.subtitle)
                    font.pixelSize: 11
                    color: VeskTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
            RowLayout {
                visible: row.granted
                spacing: 4
                SystemSymbol { name: "checkmark.circle.fill"; size: 11; color: VeskTheme.success }
                VeskText {
                    text: L10n.string("已开启")
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: VeskTheme.success
                }
            }
            VeskPressable {
                visible: !row.granted
                text: L10n.string("去授权")
                leftPadding: 10
                rightPadding: 10
                topPadding: 6
                bottomPadding: 6
                onClicked: row.requested()
                contentItem: VeskText {
                    text: L10n.string("去授权")
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: VeskTheme.accent
                }
                background: Rectangle {
                    radius: 8
                    color: VeskTheme.withOpacity(VeskTheme.accent, 0.12)
                }
            }
        }
    }

    StepTitle {
        title: "授予观察所需的权限"
        subtitle: "完成引导并授权后，Vesk 会在后台自动开始观察。不给屏幕录制时只采屏幕文本、永不截屏。逐条都可以跳过，之后随时能在设置里补。"
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12
        PermissionRow {
            objectName: "screenRecordingRow"
            icon: "rectangle.dashed.badge.record"
            title: "屏幕录制"
            subtitle: "用于截取你正在处理的工作画面；不授权则只采屏幕文本"
            granted: step.model.screenRecordingGranted
            onRequested: step.model.requestScreenRecording()
        }
        PermissionRow {
            objectName: "accessibilityRow"
            icon: "hand.raised"
            title: "辅助功能"
            subtitle: "用于读取应用名、窗口标题和界面文本，提高判断准确率"
            granted: step.model.accessibilityGranted
            onRequested: step.model.requestAccessibility()
        }
        RowLayout {
            spacing: 12
            VeskPressable {
                text: L10n.string("刷新权限状态")
                onClicked: step.model.checkPermissions()
                contentItem: VeskText {
                    text: L10n.string("刷新权限状态")
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: VeskTheme.accent
                }
            }
            VeskPressable {
                objectName: "openSystemSettings"
                text: L10n.string("打开系统设置")
                onClicked: step.model.openSystemPreferences()
                contentItem: VeskText {
                    text: L10n.string("打开系统设置")
                    font.pixelSize: 11
                    color: VeskTheme.textSecondary
                }
            }
        }
        VeskText {
            objectName: "permissionGuidance"
            visible: step.model.permissionGuidance.length > 0
            Layout.fillWidth: true
            text: step.model.permissionGuidance
            font.pixelSize: 11
            color: VeskTheme.warning
            wrapMode: Text.Wrap
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12
        DataFlowRow {
            icon: "rectangle.dashed.badge.record"
            title: "截图分析"
            detail: step.model.screenshotFlowDetail
            tint: VeskTheme.analysis
        }
        DataFlowRow {
            icon: "bubble.left.and.text.bubble.right"
            title: "对话与记忆"
            detail: step.model.conversationCardDetail
            tint: VeskTheme.analysis
        }
        DataFlowRow {
            icon: "lock.shield"
            title: step.model.unsyncedFlowTitle
            detail: step.model.unsyncedFlowDetail
            tint: VeskTheme.success
        }
    }
}
