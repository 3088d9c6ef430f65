import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Shell

// Above every page: why nothing can be recorded (a full disk, until there is room again), the
// analysis toast and the failure that keeps recordings from being read, with "复制诊断信息" and
// "关闭".
ColumnLayout {
    id: banner
    required property AnalysisBannerModel model
    spacing: 8

    // The full disk: no close button, it goes when there is room again.
    VeskStorageFailureBanner {
        text: banner.model.storageFailure
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 520
        Layout.fillWidth: true
    }

    // The toast.
    Rectangle {
        objectName: "analysisToast"
        visible: banner.model.hasToast
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 520
        Layout.fillWidth: true
        implicitHeight: toastRow.implicitHeight + 20
        radius: 10
        color: VeskTheme.cardBg
        border.width: 1
        border.color: banner.model.toastIsError ? VeskTheme.withOpacity(VeskTheme.danger, 0.35) : VeskTheme.separator
        RowLayout {
            id: toastRow
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 12
            anchors.topMargin: 10
            anchors.bottomMargin: 10
            spacing: 8
            SystemSymbol {
                Layout.alignment: Qt.AlignTop
                name: banner.model.toastIsError ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                color: banner.model.toastIsError ? VeskTheme.danger : VeskTheme.success
            }
            VeskText {
                objectName: "analysisToastText"
                Layout.fillWidth: true
                text: banner.model.toastText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: VeskTheme.textPrimary
                wrapMode: Text.Wrap
            }
            VeskPressable {
                Layout.alignment: Qt.AlignTop
                text: L10n.string("关闭")
                onClicked: banner.model.dismissToast()
                contentItem: VeskText {
                    text: L10n.string("关闭")
                    font.pixelSize: 11
                    color: VeskTheme.textSecondary
                }
            }
        }
    }

    // The failure.
    Rectangle {
        objectName: "analysisFailureBanner"
        visible: banner.model.hasFailure
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 520
        Layout.fillWidth: true
        implicitHeight: failureRow.implicitHeight + 20
        radius: 10
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.withOpacity(VeskTheme.danger, 0.35)
        RowLayout {
            id: failureRow
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 10
            anchors.bottomMargin: 10
            spacing: 8
            SystemSymbol {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
                name: "exclamationmark.triangle.fill"
                size: 11
                color: VeskTheme.danger
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                VeskText {
                    objectName: "analysisFailureText"
                    Layout.fillWidth: true
                    text: banner.model.failureMessage
                    font.pixelSize: 11
                    color: VeskTheme.danger
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    spacing: 12
                    VeskPressable {
                        objectName: "copyDiagnostics"
                        text: L10n.string("复制诊断信息")
                        onClicked: banner.model.copyDiagnostics()
                        contentItem: VeskText {
                            text: L10n.string("复制诊断信息")
                            font.pixelSize: 11
                            color: VeskTheme.accent
                        }
                    }
                    VeskPressable {
                        objectName: "dismissFailure"
                        text: L10n.string("关闭")
                        onClicked: banner.model.dismissFailure()
                        contentItem: VeskText {
                            text: L10n.string("关闭")
                            font.pixelSize: 11
                            color: VeskTheme.textSecondary
                        }
                    }
                }
            }
        }
    }
}
