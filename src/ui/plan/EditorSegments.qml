import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// A labelled row of segments, one per {text, value} choice; the selected one is filled.
RowLayout {
    id: segments
    required property string label
    required property string name
    required property var choices
    required property var value
    signal picked(var value)
    spacing: 12

    VeskText {
        Layout.preferredWidth: 64
        text: segments.label
        font.pixelSize: 11
        color: VeskTheme.textSecondary
    }
    Rectangle {
        implicitWidth: row.implicitWidth + 4
        implicitHeight: row.implicitHeight + 4
        radius: 7
        color: VeskTheme.pillSubtleFill
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 2
            Repeater {
                model: segments.choices
                delegate: VeskPressable {
                    id: segment
                    required property var modelData
                    readonly property bool selected: segments.value === modelData.value
                    objectName: segments.name + ":" + modelData.value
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
    Item { Layout.fillWidth: true }
}
