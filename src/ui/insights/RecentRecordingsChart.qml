import QtQuick
import Vesk.Ui.Kit
import Vesk.Ui.Insights

// Bars of the newest recordings' lengths in minutes, labelled by start time; recordings that
// share a label stack. No axis, no grid.
//
// Positioners, not layouts, around the bars: the list of bars is replaced whenever a recording
// ends, and Qt's layouts could still reach a replaced bar when they were next polished (the crash
// the recording figures beside it had).
Item {
    id: chart
    objectName: "recentRecordingsChart"
    property var bars: []
    property real maxMinutes: 0
    readonly property real plotHeight: height - 14
    readonly property real spacing: 6
    readonly property real barWidth: bars.length > 0 ? Math.max(0, (width - spacing * (bars.length - 1)) / bars.length) : 0

    Row {
        anchors.fill: parent
        spacing: chart.spacing
        Repeater {
            model: chart.bars
            delegate: Item {
                required property var modelData
                width: chart.barWidth
                height: chart.height
                Column {
                    anchors.bottom: label.top
                    anchors.bottomMargin: 2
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
                VeskText {
                    id: label
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: modelData.label
                    font.pixelSize: 9
                    color: VeskTheme.textSecondary
                }
            }
        }
    }
}
