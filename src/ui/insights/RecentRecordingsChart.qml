import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Insights

// Bars of the newest recordings' lengths in minutes, labelled by start time; recordings that
// share a label stack. No axis, no grid.
Item {
    id: chart
    property var bars: []
    property real maxMinutes: 0
    readonly property real plotHeight: height - 14

    RowLayout {
        anchors.fill: parent
        spacing: 6
        Repeater {
            model: chart.bars
            delegate: ColumnLayout {
                required property var modelData
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 2
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Column {
                        anchors.bottom: parent.bottom
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(parent.width, 22)
                        spacing: 1
                        Repeater {
                            model: modelData.segments
                            delegate: Rectangle {
                                required property var modelData
                                width: parent.width
                                height: chart.maxMinutes > 0 ? Math.max(1, chart.plotHeight * modelData / chart.maxMinutes - 1) : 1
                                radius: 4
                                gradient: Gradient {
                                    GradientStop { position: 0; color: VeskTheme.accent }
                                    GradientStop { position: 1; color: VeskTheme.withOpacity(VeskTheme.accent, 0.55) }
                                }
                            }
                        }
                    }
                }
                VeskText {
                    Layout.alignment: Qt.AlignHCenter
                    text: modelData.label
                    font.pixelSize: 9
                    color: VeskTheme.textSecondary
                }
            }
        }
    }
}
