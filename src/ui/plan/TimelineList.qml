import QtQuick
import Vesk.Ui.Plan

// The rows of a list of plan items, in the order given.
Column {
    id: timeline
    required property DayListModel list
    property var rows: []

    Repeater {
        model: timeline.rows
        delegate: TimelineRow {
            required property var modelData
            width: timeline.width
            list: timeline.list
            item: modelData
        }
    }
}
