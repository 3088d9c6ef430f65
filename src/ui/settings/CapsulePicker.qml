import QtQuick
import Vesk.Ui.Kit

// One of several choices as capsules in a capsule track. `items` holds {value, label}; the label is
// shown as given. A tap reports `picked` with the item's value; `selection` is the caller's.
Rectangle {
    id: picker
    property var items: []
    property var selection
    // What the choice is of (the card's title, looked up), read with each capsule.
    property string group
    signal picked(var value)

    implicitHeight: track.implicitHeight + 8
    radius: height / 2
    color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.65)
    border.width: 1
    border.color: VeskTheme.separator

    // One line of the labels' font in both scripts: a Latin label's line is lower than a Chinese
    // one's at the same size (the language picker's "English" beside "简体中文"), and every capsule
    // of the track takes the taller.
    VeskText {
        id: lineMeasure
        visible: false
        text: "Ag\u4E2D"  // Latin and Han, never shown
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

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
                group: picker.group
                width: (track.width - (picker.items.length - 1) * track.spacing) / Math.max(1, picker.items.length)
                text: modelData.label
                topPadding: 8
                bottomPadding: 8
                height: Math.ceil(lineMeasure.implicitHeight) + topPadding + bottomPadding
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
