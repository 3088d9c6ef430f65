import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// Which model channel is in use, a rejected key or a paused hosted channel, and the connection
// test with its result. The banners and the result come and go with the model's replies, under a
// pointer that may rest on the buttons below them: each keeps its room a moment while it rests,
// except that a rejected key, a paused channel and a failed test show at once.
Column {
    id: panel
    required property var status
    spacing: 10

    // The channel in use; while the user's key stands rejected no channel is, and the banner below
    // says why, so the line is not shown.
    VeskNoticeRoom {
        shown: !panel.status.userKeySet || panel.status.userKeyInUse
        width: panel.width
        RowLayout {
            width: parent.width
            objectName: "channelRow"
            spacing: 8
            Rectangle {
                implicitWidth: 7
                implicitHeight: 7
                radius: 3.5
                color: panel.status.userKeyInUse ? VeskTheme.success : VeskTheme.info
            }
            VeskText {
                objectName: "channelLine"
                Layout.fillWidth: true
                text: panel.status.channelText
                font.pixelSize: 12
                font.weight: panel.status.userKeyInUse ? Font.Medium : Font.Normal
                color: panel.status.userKeyInUse ? VeskTheme.success : VeskTheme.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }

    VeskNoticeRoom {
        shown: panel.status.rejectedKeyMessage !== ""
        failure: true
        width: panel.width
        Rectangle {
            width: parent.width
            objectName: "rejectedKeyBanner"
            implicitHeight: banner.implicitHeight + 24
            radius: 8
            color: VeskTheme.withOpacity(VeskTheme.danger, 0.08)
            Column {
                id: banner
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 6
                VeskText {
                    width: parent.width
                    text: panel.status.rejectedKeyMessage
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: VeskTheme.danger
                    wrapMode: Text.Wrap
                }
                VeskPressable {
                    text: L10n.string("我已处理，重试这把 Key")
                    onClicked: panel.status.retryRejectedKey()
                    contentItem: VeskText {
                        text: parent.text
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: VeskTheme.accent
                    }
                }
            }
        }
    }

    VeskNoticeRoom {
        shown: panel.status.sharedFailureMessage !== ""
        failure: true
        width: panel.width
        Column {
            width: parent.width
            objectName: "sharedFailure"
            spacing: 6
            VeskText {
                width: parent.width
                text: panel.status.sharedFailureMessage
                font.pixelSize: 12
                color: VeskTheme.warning
                wrapMode: Text.Wrap
            }
            VeskPressable {
                objectName: "resumeSharedChannelButton"
                text: L10n.string("我已处理，恢复托管通道")
                onClicked: panel.status.resumeSharedChannel()
                contentItem: VeskText {
                    text: parent.text
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: VeskTheme.accent
                }
            }
        }
    }

    RowLayout {
        width: panel.width
        spacing: 10
        VeskPressable {
            id: probeButton
            objectName: "probeButton"
            enabled: !panel.status.isProbing
            text: L10n.string("测试连接")
            leftPadding: 12
            rightPadding: 12
            topPadding: 6
            bottomPadding: 6
            onClicked: panel.status.startProbe()
            contentItem: Row {
                spacing: 5
                BusyIndicator {
                    visible: panel.status.isProbing
                    running: visible
                    width: 14
                    height: 14
                    anchors.verticalCenter: parent.verticalCenter
                }
                SystemSymbol {
                    visible: !panel.status.isProbing
                    name: "antenna.radiowaves.left.and.right"
                    size: 11
                    color: VeskTheme.textPrimary
                    anchors.verticalCenter: parent.verticalCenter
                }
                VeskText {
                    text: probeButton.text
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: probeButton.enabled ? VeskTheme.textPrimary : VeskTheme.textMuted
                }
            }
            background: Rectangle {
                radius: 6
                color: VeskTheme.cardHoverBg
                border.width: 1
                border.color: VeskTheme.separator
            }
        }
        VeskText {
            Layout.fillWidth: true
            text: L10n.string("发送一次最小的模型请求，检查当前通道能否连通。")
            font.pixelSize: 12
            color: VeskTheme.textMuted
            wrapMode: Text.Wrap
        }
    }

    VeskNoticeRoom {
        shown: panel.status.hasOutcome
        failure: !panel.status.outcomeOk
        // Under the button, at a page's end it came below the settings' footer, out of sight.
        bringIntoSight: true
        width: panel.width
        Rectangle {
            width: parent.width
            objectName: "probeResult"
            implicitHeight: result.implicitHeight + 20
            radius: 8
            color: VeskTheme.withOpacity(panel.status.outcomeOk ? VeskTheme.success : VeskTheme.danger, 0.08)
            Column {
                id: result
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 6
                RowLayout {
                    width: parent.width
                    spacing: 6
                    SystemSymbol {
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 1
                        name: panel.status.outcomeOk ? "checkmark.circle.fill" : "xmark.octagon.fill"
                        size: 12
                        color: panel.status.outcomeOk ? VeskTheme.success : VeskTheme.danger
                    }
                    VeskText {
                        objectName: "probeSummary"
                        Layout.fillWidth: true
                        text: panel.status.outcomeSummary
                        font.pixelSize: 12
                        color: panel.status.outcomeOk ? VeskTheme.success : VeskTheme.danger
                        wrapMode: Text.Wrap
                    }
                }
                VeskPressable {
                    visible: !panel.status.outcomeOk
                    text: L10n.string("复制诊断信息")
                    onClicked: panel.status.copyDiagnostics()
                    contentItem: VeskText {
                        text: parent.text
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: VeskTheme.textSecondary
                    }
                }
            }
        }
    }
}
