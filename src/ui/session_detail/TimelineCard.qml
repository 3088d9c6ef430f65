import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.SessionDetail

// The recording's tasks in the order they began: name, start time, application and duration.
VeskCard {
    id: card
    required property ReportModel report
    padding: 24

    ColumnLayout {
        spacing: 12
        ReportCardHeading {
            Layout.fillWidth: true
            title: "任务时间线"
            stripe: VeskTheme.info
        }
        // The rows are made again with each analysis of the recording: in a positioner, not in a
        // layout, which keeps the rows it lost until its next pass (a width change before that laid
        // out the freed rows).
        Column {
            id: timelineColumn
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: card.report.timelineRows
                RowLayout {
                    id: entry
                    required property var modelData
                    width: timelineColumn.width
                    spacing: 12
                    Rectangle {
                        Layout.fillHeight: true
                        implicitWidth: 3
                        radius: 2
                        color: entry.modelData.color
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: entryColumn.implicitHeight + 24
                        radius: 12
                        color: VeskTheme.cardHoverBg
                        border.width: 1
                        border.color: VeskTheme.separator
                        ColumnLayout {
                            id: entryColumn
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 4
                            RowLayout {
                                Layout.fillWidth: true
                                VeskText {
                                    Layout.fillWidth: true
                                    text: entry.modelData.taskName
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    color: VeskTheme.textPrimary
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                }
                                VeskText {
                                    Layout.alignment: Qt.AlignTop
                                    text: entry.modelData.startText
                                    font.pixelSize: 10
                                    font.family: "monospace"
                                    color: VeskTheme.textSecondary
                                }
                            }
                            VeskText {
                                Layout.fillWidth: true
                                text: entry.modelData.detail
                                font.pixelSize: 11
                                color: VeskTheme.textSecondary
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }
        }
    }
}
