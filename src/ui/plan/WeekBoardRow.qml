import QtQuick
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// One item on the week board: start time and duration, a marker (a ring for an outside
// calendar's event) and the title; lit under the pointer. Its parts are placed once per row:
// the time column's texts right-aligned in it, the marker and the title after it.
Rectangle {
    id: row
    required property var entry
    required property CalendarPaneModel calendar
    property bool hovering: false
    readonly property bool done: entry.isDone === true
    readonly property color markerColor: done ? VeskTheme.withOpacity(VeskTheme.textMuted, 0.55) : entry.tint
    readonly property bool hasMeta: entry.metaText.length > 0
    readonly property real available: width - 18
    readonly property real timeText: Math.ceil(Math.max(time.implicitWidth, hasMeta ? meta.implicitWidth : 0))
    readonly property real timeWidth: calendar.weekTimeWidth(available, timeText, title.implicitWidth)
    // The time texts end at the column's edge, or at the widest one's where that is wider.
    readonly property real timeEdge: 9 + Math.max(timeWidth, timeText)
    implicitWidth: 29 + timeText + Math.ceil(title.implicitWidth)
    implicitHeight: Math.max(1 + Math.ceil(time.implicitHeight) + (hasMeta ? 1 + Math.ceil(meta.implicitHeight) : 0),
                             12, Math.ceil(title.implicitHeight)) + 12
    radius: 6
    color: hovering ? VeskTheme.hoverBg : "transparent"
    Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }

    VeskText {
        id: time
        x: row.timeEdge - Math.ceil(implicitWidth)
        y: 7
        text: row.entry.timeText
        font.pixelSize: 10
        font.weight: Font.Medium
        font.family: "monospace"
        color: row.done ? VeskTheme.withOpacity(VeskTheme.textMuted, 0.75) : VeskTheme.textSecondary
    }
    VeskText {
        id: meta
        x: row.timeEdge - Math.ceil(implicitWidth)
        y: 8 + Math.ceil(time.implicitHeight)
        visible: row.hasMeta
        text: row.entry.metaText
        font.pixelSize: 9
        font.family: "monospace"
        maximumLineCount: 1
        color: VeskTheme.withOpacity(VeskTheme.textMuted, row.done ? 0.6 : 0.9)
    }
    Rectangle {
        x: 17 + row.timeWidth
        y: 11
        width: 7
        height: 7
        radius: 3.5
        color: row.entry.isFixed ? "transparent" : row.markerColor
        border.width: row.entry.isFixed ? 1.4 : 0
        border.color: row.markerColor
    }
    VeskText {
        id: title
        x: 29 + row.timeWidth
        y: 6
        width: row.calendar.weekTitleWidth(row.available, row.timeWidth)
        text: row.entry.title
        font.pixelSize: 12
        font.weight: row.done ? Font.Normal : Font.Medium
        font.strikeout: row.done
        maximumLineCount: 3
        elide: Text.ElideRight
        wrapMode: Text.Wrap
        color: row.done ? VeskTheme.textMuted : VeskTheme.textPrimary
    }
}
