import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The month board: the weekday header, then five or six week rows of day cells, each with up to
// three item chips and "+N" for the rest. Days of the neighbouring months are dimmed; clicking a
// cell makes its day the anchor.
ColumnLayout {
    id: board
    required property CalendarPaneModel calendar
    readonly property var rows: calendar.monthRows
    spacing: 0

    Row {
        Layout.fillWidth: true
        Repeater {
            model: board.calendar.monthWeekdays
            delegate: VeskText {
                required property var modelData
                width: board.width / 7
                topPadding: 7
                bottomPadding: 7
                horizontalAlignment: Text.AlignHCenter
                text: modelData
                font.pixelSize: 11
                font.weight: Font.Medium
                color: VeskTheme.textSecondary
            }
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: VeskTheme.withOpacity(VeskTheme.separator, 0.4)
    }
    Flickable {
        id: monthScroll
        objectName: "monthScroll"
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: width
        contentHeight: grid.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AlwaysOn }
        // Tab to a day below the weeks in view scrolls it into view.
        VeskFocusInView {}
        Column {
            id: grid
            objectName: "monthGrid"
            width: parent.width
            Repeater {
                model: board.rows
                delegate: Column {
                    id: week
                    required property var modelData
                    width: grid.width
                    Row {
                        Repeater {
                            model: week.modelData
                            delegate: VeskPressable {
                                id: cell
                                required property var modelData
                                objectName: "monthCell:" + modelData.date
                                width: grid.width / 7
                                implicitHeight: Math.max(96, cellContent.implicitHeight + 10)
                                text: modelData.date
                                focusRadius: 4
                                onClicked: board.calendar.pickDay(modelData.date)
                                background: Rectangle {
                                    color: cell.modelData.isSelected ? VeskTheme.withOpacity(VeskTheme.accent, 0.08) : "transparent"
                                    Rectangle {
                                        anchors.right: parent.right
                                        width: 1
                                        height: parent.height
                                        color: VeskTheme.withOpacity(VeskTheme.separator, 0.22)
                                    }
                                }
                                contentItem: Item {
                                    Column {
                                        id: cellContent
                                        x: 5
                                        y: 5
                                        width: cell.width - 10
                                        spacing: 3
                                        Rectangle {
                                            width: 20
                                            height: 20
                                            radius: 10
                                            color: cell.modelData.isToday ? VeskTheme.accent : "transparent"
                                            VeskText {
                                                anchors.centerIn: parent
                                                text: cell.modelData.dayNumber
                                                font.pixelSize: 11
                                                font.weight: cell.modelData.isToday ? Font.Bold : Font.Medium
                                                color: cell.modelData.isToday ? VeskTheme.onAccent
                                                     : cell.modelData.isCurrentMonth ? VeskTheme.textPrimary
                                                     : VeskTheme.withOpacity(VeskTheme.textMuted, 0.55)
                                            }
                                        }
                                        Repeater {
                                            model: cell.modelData.chips
                                            delegate: Rectangle {
                                                id: chip
                                                required property var modelData
                                                width: cellContent.width
                                                height: chipRow.implicitHeight + 3
                                                radius: 4
                                                color: VeskTheme.withOpacity(chip.modelData.color, chip.modelData.isDone ? 0.05 : 0.14)
                                                Row {
                                                    id: chipRow
                                                    x: 3
                                                    y: 1.5
                                                    width: parent.width - 6
                                                    spacing: 3
                                                    Rectangle {
                                                        anchors.verticalCenter: parent.verticalCenter
                                                        width: 3
                                                        height: 10
                                                        radius: 1.5
                                                        color: chip.modelData.isDone ? VeskTheme.textMuted : chip.modelData.color
                                                    }
                                                    VeskText {
                                                        width: parent.width - 6
                                                        text: chip.modelData.title
                                                        font.pixelSize: 10
                                                        font.strikeout: chip.modelData.isDone
                                                        elide: Text.ElideRight
                                                        maximumLineCount: 1
                                                        color: chip.modelData.isDone ? VeskTheme.textMuted : VeskTheme.textPrimary
                                                    }
                                                }
                                            }
                                        }
                                        VeskText {
                                            visible: text.length > 0
                                            text: cell.modelData.moreText
                                            font.pixelSize: 9
                                            font.weight: Font.Medium
                                            color: VeskTheme.textMuted
                                        }
                                    }
                                }
                            }
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: VeskTheme.withOpacity(VeskTheme.separator, 0.25)
                    }
                }
            }
        }
    }
}
