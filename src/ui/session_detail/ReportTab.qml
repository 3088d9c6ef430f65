import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.SessionDetail

// The report of one recording: the re-analyse row of an analysed recording, the progress card
// while this recording is analysed, the analyse prompt while it has never been, then its report or
// the empty state of an analysed recording with nothing to show.
Flickable {
    id: reportTab
    objectName: "reportFlick"
    required property SessionDetailModel model
    readonly property ReportModel sections: model.report

    contentWidth: width
    contentHeight: column.implicitHeight + 64
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }

    ColumnLayout {
        id: column
        x: 32
        y: 32
        width: reportTab.width - 64
        spacing: 24

        RowLayout {
            visible: reportTab.model.reanalyzeShown
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            VeskOutlineCapsuleButton {
                objectName: "reanalyze"
                compact: true
                text: L10n.string("重新分析")
                enabled: reportTab.model.reanalyzeEnabled
                opacity: enabled ? 1 : 0.5
                onClicked: reportTab.model.analyze()
            }
        }

        VeskCard {
            objectName: "analysisProgressCard"
            visible: reportTab.model.progressCardShown
            Layout.fillWidth: true
            RowLayout {
                spacing: 12
                SystemSymbol {
                    name: "brain"
                    size: 16
                    color: VeskTheme.analysis
                    SequentialAnimation on opacity {
                        running: reportTab.model.progressCardShown
                        loops: Animation.Infinite
                        NumberAnimation { to: 0.35; duration: 700 }
                        NumberAnimation { to: 1; duration: 700 }
                    }
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    VeskText {
                        Layout.fillWidth: true
                        text: reportTab.model.analysisStatusText
                        font.pixelSize: 12
                        color: VeskTheme.textPrimary
                        elide: Text.ElideRight
                    }
                    RowLayout {
                        spacing: 8
                        VeskText {
                            objectName: "analysisCount"
                            text: reportTab.model.analysisFrameIndex + "/" + reportTab.model.analysisTotalFrames
                            font.pixelSize: 11
                            font.family: "monospace"
                            color: VeskTheme.textSecondary
                        }
                        VeskText {
                            visible: reportTab.model.estimateText.length > 0
                            text: "·"
                            font.pixelSize: 11
                            color: VeskTheme.textMuted
                        }
                        VeskText {
                            objectName: "analysisEstimate"
                            visible: reportTab.model.estimateText.length > 0
                            text: L10n.string("预计剩余 ") + reportTab.model.estimateText
                            font.pixelSize: 11
                            color: VeskTheme.textSecondary
                        }
                    }
                }
                ProgressBar {
                    Layout.preferredWidth: 80
                    from: 0
                    to: 1
                    value: reportTab.model.analysisProgress
                }
            }
        }

        VeskCard {
            objectName: "analyzePrompt"
            visible: reportTab.model.analyzePromptShown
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
                    VeskText {
                        Layout.fillWidth: true
                        text: L10n.string("此录制尚未分析")
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: VeskTheme.textPrimary
                        wrapMode: Text.Wrap
                    }
                    VeskText {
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
            visible: reportTab.model.reportSectionsShown && reportTab.sections !== null
            Layout.fillWidth: true
            spacing: 24
            Loader {
                Layout.fillWidth: true
                active: parent.visible
                visible: active
                sourceComponent: ColumnLayout {
                    spacing: 24
                    Rectangle {
                        objectName: "reportAiFailure"
                        Layout.fillWidth: true
                        visible: reportTab.sections.aiFailureMessage.length > 0
                        implicitHeight: failureNote.implicitHeight + 20
                        radius: 10
                        color: VeskTheme.withOpacity(VeskTheme.danger, 0.06)
                        border.width: 1
                        border.color: VeskTheme.withOpacity(VeskTheme.danger, 0.3)
                        RowLayout {
                            id: failureNote
                            x: 12
                            y: 10
                            width: parent.width - 24
                            spacing: 8
                            SystemSymbol {
                                Layout.alignment: Qt.AlignTop
                                name: "exclamationmark.triangle.fill"
                                size: 11
                                color: VeskTheme.danger
                            }
                            VeskText {
                                Layout.fillWidth: true
                                text: L10n.format("AI 分析未完成：%@", [reportTab.sections.aiFailureMessage])
                                font.pixelSize: 11
                                color: VeskTheme.danger
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                    OverviewCard { Layout.fillWidth: true; report: reportTab.sections }
                    SuggestionsSection {
                        objectName: "suggestionsSection"
                        Layout.fillWidth: true
                        visible: reportTab.sections.suggestionsShown
                        report: reportTab.sections
                    }
                    DistributionCard { Layout.fillWidth: true; report: reportTab.sections }
                    TimelineCard { Layout.fillWidth: true; report: reportTab.sections }
                    InsightsCard {
                        objectName: "insightsCard"
                        Layout.fillWidth: true
                        visible: reportTab.sections.l3Shown
                        report: reportTab.sections
                    }
                    VerdictCard { Layout.fillWidth: true; report: reportTab.sections }
                    ExportBar { Layout.fillWidth: true; report: reportTab.sections }
                }
            }
        }

        Item {
            objectName: "reportEmptyState"
            visible: reportTab.model.reportEmptyStateShown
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
                VeskText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.string(reportTab.model.hasAnalysis ? "暂无可展示报告数据" : "此录制尚未分析")
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: VeskTheme.textSecondary
                }
            }
        }
    }
}
