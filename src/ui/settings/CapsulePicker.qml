import QtQuick
import Vesk.Ui.Kit

// One of several choices as capsules in a capsule track. `items` holds {value, label}; the label is
// shown as given. A tap reports `picked` with the item's value; `selection` is the caller's.
Rectangle {
    id: picker
    property var items: []
    property var selection
    signal picked(var value)

    implicitHeight: track.implicitHeight + 8
    radius: height / 2
    color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.65)
    border.width: 1
    border.color: VeskTheme.separator

    Row {
        id: track
        x: 4
        y: 4
        width: picker.width - 8
        spacing: 4
        Repeater {
            model: picker.items
            delegate: VeskSegment {
                id: segment
                required property var modelData
                selected: modelData.value === picker.selection
                width: (track.width - (picker.items.length - 1) * track.spacing) / Math.max(1, picker.items.length)
                text: modelData.label
                topPadding: 8
                bottomPadding: 8
                focusRadius: height / 2
                onClicked: picker.picked(modelData.value)
                contentItem: VeskText {
                    text: segment.text
                    font.pixelSize: 12
                    font.weight: segment.selected ? Font.DemiBold : Font.Medium
                    color: segment.selected ? VeskTheme.textPrimary : VeskTheme.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: height / 2
                    color: segment.selected ? VeskTheme.withOpacity(VeskTheme.accent, 0.18) : "transparent"
                    border.width: segment.selected ? 1 : 0
                    border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.38)
                }
            }
        }
    }
}
