import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// One item on the week board: start time and duration, a marker (a ring for an outside
// calendar's event) and the title; lit under the pointer.
Rectangle {
    id: row
    required property var entry
    property bool hovering: false
    readonly property bool done: entry.isDone === true
    readonly property color markerColor: done ? VeskTheme.withOpacity(VeskTheme.textMuted, 0.55) : entry.tint
    implicitHeight: content.implicitHeight + 12
    radius: 6
    color: hovering ? VeskTheme.hoverBg : "transparent"
    Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }

    RowLayout {
        id: content
        x: 9
        y: 6
        width: parent.width - 18
        spacing: 8
        ColumnLayout {
            Layout.preferredWidth: 38
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            spacing: 1
            VeskText {
                Layout.alignment: Qt.AlignRight
                text: row.entry.timeText
                font.pixelSize: 10
                font.weight: Font.Medium
                font.family: "monospace"
                color: row.done ? VeskTheme.withOpacity(VeskTheme.textMuted, 0.75) : VeskTheme.textSecondary
            }
            VeskText {
                Layout.alignment: Qt.AlignRight
                visible: row.entry.metaText.length > 0
                text: row.entry.metaText
                font.pixelSize: 9
                font.family: "monospace"
                maximumLineCount: 1
                color: VeskTheme.withOpacity(VeskTheme.textMuted, row.done ? 0.6 : 0.9)
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 5
            Rectangle {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 5
                implicitWidth: 7
                implicitHeight: 7
                radius: 3.5
                color: row.entry.isFixed ? "transparent" : row.markerColor
                border.width: row.entry.isFixed ? 1.4 : 0
                border.color: row.markerColor
            }
            VeskText {
                Layout.fillWidth: true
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
    }
}
