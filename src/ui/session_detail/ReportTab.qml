import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.SessionDetail

// The report of one recording: the re-analyse row of an analysed recording, the progress card
// while this recording is analysed, the analyse prompt while it has never been, then its report or
// the empty state of an analysed recording with nothing to show.
Flickable {
    id: report
    required property SessionDetailModel model

    contentWidth: width
    contentHeight: column.implicitHeight + 64
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    ColumnLayout {
        id: column
        x: 32
        y: 32
        width: report.width - 64
        spacing: 24

        RowLayout {
            visible: report.model.reanalyzeShown
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            VeskOutlineCapsuleButton {
                objectName: "reanalyze"
                compact: true
                text: L10n.string("重新分析")
                enabled: report.model.reanalyzeEnabled
                opacity: enabled ? 1 : 0.5
                onClicked: report.model.analyze()
            }
        }

        VeskCard {
            objectName: "analysisProgressCard"
            visible: report.model.progressCardShown
            Layout.fillWidth: true
            RowLayout {
                spacing: 12
                SystemSymbol {
                    name: "brain"
                    size: 16
                    color: VeskTheme.analysis
                    SequentialAnimation on opacity {
                        running: report.model.progressCardShown
                        loops: Animation.Infinite
                        NumberAnimation { to: 0.35; duration: 700 }
                        NumberAnimation { to: 1; duration: 700 }
                    }
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: report.model.analysisStatusText
                        font.pixelSize: 12
                        color: VeskTheme.textPrimary
                        elide: Text.ElideRight
                    }
                    RowLayout {
                        spacing: 8
                        Text {
                            objectName: "analysisCount"
                            text: report.model.analysisFrameIndex + "/" + report.model.analysisTotalFrames
                            font.pixelSize: 11
                            font.family: "monospace"
                            color: VeskTheme.textSecondary
                        }
                        Text {
                            visible: report.model.estimateText.length > 0
                            text: "·"
                            font.pixelSize: 11
                            color: VeskTheme.textMuted
                        }
                        Text {
                            objectName: "analysisEstimate"
                            visible: report.model.estimateText.length > 0
                            text: L10n.string("预计剩余 ") + report.model.estimateText
                            font.pixelSize: 11
                            color: VeskTheme.textSecondary
                        }
                    }
                }
                ProgressBar {
                    Layout.preferredWidth: 80
                    from: 0
                    to: 1
                    value: report.model.analysisProgress
                }
            }
        }

        VeskCard {
            objectName: "analyzePrompt"
            visible: report.model.analyzePromptShown
            Layout.fillWidth: true
            RowLayout {
                spacing: 12
                SystemSymbol {
                    name: "brain"
                    size: 20
                    color: VeskTheme.analysis
                }
                ColumnLayout {
                    spacing: 4
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: L10n.string("此录制尚未分析")
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: VeskTheme.textPrimary
                        wrapMode: Text.Wrap
                    }
                    Text {
                        Layout.fillWidth: true
                        text: L10n.string("录制停止后将自动运行 VLM 分析，请稍候")
                        font.pixelSize: 11
                        color: VeskTheme.textSecondary
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        ColumnLayout {
            objectName: "reportSections"
            visible: report.model.reportSectionsShown
            Layout.fillWidth: true
            spacing: 24
        }

        Item {
            objectName: "reportEmptyState"
            visible: report.model.reportEmptyStateShown
            Layout.fillWidth: true
            implicitHeight: emptyColumn.implicitHeight + 64
            Column {
                id: emptyColumn
                anchors.centerIn: parent
                spacing: 12
                SystemSymbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "brain.head.profile"
                    size: 40
                    color: VeskTheme.textSecondary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.string(report.model.hasAnalysis ? "暂无可展示报告数据" : "此录制尚未分析")
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: VeskTheme.textSecondary
                }
            }
        }
    }
}
