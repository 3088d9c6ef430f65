import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// A labelled row of segments, one per {text, value} choice; the selected one is filled. `stacked`
// puts the label above the track, for a sheet too narrow to hold the segments on one line beside
// it (the least window, long English names). Where even that is too little room, they wrap onto a
// second line inside the track rather than running past the sheet's edge.
GridLayout {
    id: segments
    required property string label
    required property string name
    required property var choices
    required property var value
    property bool stacked: false
    // The width the segments take on one line.
    readonly property real trackWidth: track.natural
    signal picked(var value)
    columns: stacked ? 1 : 3
    columnSpacing: 12
    rowSpacing: 6

    VeskText {
        Layout.preferredWidth: 64
        text: segments.label
        font.pixelSize: 11
        color: VeskTheme.textSecondary
    }
    Rectangle {
        id: track
        // The segments' width on one line, rounded up to a whole pixel: the layout rounds the
        // track's width down, which would leave the last segment a fraction too little room.
        readonly property real natural: {
            let width = 4 + Math.max(0, choiceRepeater.count - 1) * row.spacing
            for (let i = 0; i < choiceRepeater.count; ++i) {
                const segment = choiceRepeater.itemAt(i)
                width += segment ? segment.implicitWidth : 0
            }
            return Math.ceil(width)
        }
        Layout.fillWidth: true
        Layout.preferredWidth: natural
        Layout.maximumWidth: natural
        implicitHeight: row.implicitHeight + 4
        radius: 7
        color: VeskTheme.pillSubtleFill
        Flow {
            id: row
            x: 2
            y: 2
            width: parent.width - 4
            spacing: 2
            Repeater {
                id: choiceRepeater
                model: segments.choices
                delegate: VeskSegment {
                    id: segment
                    required property var modelData
                    selected: segments.value === modelData.value
                    objectName: segments.name + ":" + modelData.value
                    group: segments.label
                    text: modelData.text
                    implicitWidth: label.implicitWidth + 16
                    implicitHeight: 24
                    focusRadius: 6
                    onClicked: segments.picked(modelData.value)
                    contentItem: VeskText {
                        id: label
                        text: segment.text
                        font.pixelSize: 11
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: segment.selected ? VeskTheme.onAccent : VeskTheme.textPrimary
                    }
                    background: Rectangle { radius: 6; color: segment.selected ? VeskTheme.accent : "transparent" }
                }
            }
        }
    }
    Item {
        visible: !segments.stacked
        Layout.fillWidth: true
    }
}
