import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// A week board day's header: weekday and date, the count and planned time, and the load bar
// against an 8-hour day.
Rectangle {
    id: header
    required property CalendarPaneModel calendar
    required property var column
    readonly property bool overloaded: column.isOverloaded === true
    readonly property color infoColor: overloaded ? VeskTheme.warning : VeskTheme.textMuted
    implicitHeight: lines.implicitHeight + 17
    color: column.isToday ? VeskTheme.withOpacity(VeskTheme.accent, 0.12)
         : column.isSelected ? VeskTheme.withOpacity(VeskTheme.accent, 0.05) : "transparent"
    Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }

    ColumnLayout {
        id: lines
        x: 9
        y: 9
        width: parent.width - 18
        spacing: 5
        RowLayout {
            spacing: 6
            VeskText {
                text: header.column.weekday
                font.pixelSize: 11
                font.weight: Font.Medium
                color: header.column.isToday ? VeskTheme.accent : VeskTheme.textSecondary
            }
            Rectangle {
                implicitWidth: 25
                implicitHeight: 25
                radius: 12.5
                color: header.column.isToday ? VeskTheme.accent : "transparent"
                VeskText {
                    anchors.centerIn: parent
                    text: header.column.dayNumber
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: header.column.isToday ? VeskTheme.onAccent : VeskTheme.textPrimary
                }
            }
            Item { Layout.fillWidth: true }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            clip: true
            VeskText {
                text: header.column.countText
                font.pixelSize: 10
                font.weight: Font.Medium
                color: header.infoColor
            }
            VeskText {
                visible: header.column.loadText.length > 0
                text: L10n.string("·")
                font.pixelSize: 10
                opacity: 0.6
                color: header.infoColor
            }
            VeskText {
                Layout.fillWidth: true
                visible: header.column.loadText.length > 0
                text: header.column.loadText
                font.pixelSize: 10
                maximumLineCount: 1
                elide: Text.ElideRight
                color: header.infoColor
            }
            SystemSymbol {
                visible: header.overloaded
                name: "exclamationmark.triangle.fill"
                size: 8.5
                color: header.infoColor
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.topMargin: 2
            implicitHeight: 2
            Rectangle {
                anchors.fill: parent
                radius: 1
                color: VeskTheme.withOpacity(VeskTheme.separator, 0.35)
            }
            Rectangle {
                objectName: "weekLoadFill"
                                height: parent.height
                radius: 1
                width: header.calendar.loadFillWidth(header.column.loadFraction, parent.width)
                color: header.overloaded ? VeskTheme.withOpacity(VeskTheme.warning, 0.85)
                                         : VeskTheme.withOpacity(VeskTheme.accent, 0.6)
            }
        }
    }
}
