import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.SessionDetail

// The report's summary sentence and its four metric pills (frames, duration, tasks, applications).
VeskCard {
    id: card
    required property ReportModel report
    padding: 24

    RowLayout {
        spacing: 12
        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 3
            radius: 2
            color: VeskTheme.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            VeskText {
                objectName: "reportSummary"
                Layout.fillWidth: true
                text: card.report.summaryText
                font.pixelSize: 12
                color: VeskTheme.textPrimary
                wrapMode: Text.Wrap
            }
            // The pills are made again with each analysis of the recording: in a positioner, not
            // in a layout, which keeps the pills it lost until its next pass (a move before that
            // laid out the freed pills).
            Grid {
                columns: 2
                columnSpacing: 8
                rowSpacing: 8
                Repeater {
                    model: card.report.metrics
                    Item {
                        id: cell
                        required property var modelData
                        width: 160
                        implicitHeight: pill.implicitHeight
                        Rectangle {
                            id: pill
                            implicitWidth: pillRow.implicitWidth + 16
                            implicitHeight: pillRow.implicitHeight + 8
                            radius: height / 2
                            color: VeskTheme.withOpacity(VeskTheme[cell.modelData.color], 0.14)
                            Row {
                                id: pillRow
                                anchors.centerIn: parent
                                spacing: 3
                                VeskText {
                                    text: cell.modelData.value
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                    color: VeskTheme[cell.modelData.color]
                                }
                                VeskText {
                                    anchors.baseline: parent.children[0].baseline
                                    text: cell.modelData.label
                                    font.pixelSize: 10
                                    color: VeskTheme[cell.modelData.color]
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
