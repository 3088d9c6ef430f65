import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The week board: seven day columns of at least 148 points, side by side, scrolling sideways only
// when they do not fit. Each column has its day header (weekday, date, count, load bar) and its
// items as rows; the rows of all columns scroll together, and only the rows in view are made.
Item {
    id: board
    required property CalendarPaneModel calendar
    readonly property var columns: calendar.weekColumns
    readonly property real colWidth: calendar.weekColumnWidth(width)
    readonly property real contentWidth: colWidth * 7
    readonly property bool scrolls: calendar.weekScrolls(width)
    // A board that scrolls sideways opens on today's column (or the chosen day's), not on Monday's.
    readonly property string shownWeek: columns.length > 0 ? columns[0].date : ""
    function reveal() { across.contentX = board.calendar.weekStartOffset(board.width) }
    onShownWeekChanged: reveal()
    onWidthChanged: reveal()
    Component.onCompleted: reveal()

    Flickable {
        id: across
        objectName: "weekScroll"
        anchors.fill: parent
        contentWidth: board.contentWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.horizontal: VeskScrollBar {
            objectName: "weekScrollBar"
            policy: board.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            visible: board.scrolls
        }
        // Tab to an entry of a day off to either side scrolls its column into view.
        VeskFocusInView {}

        // Grid lines, behind everything and over the board's full height.
        Repeater {
            model: Math.max(board.columns.length, 1)
            delegate: Item {
                required property int index
                Rectangle {
                    x: board.colWidth * (index + 1) - 1
                    width: 1
                    height: across.height
                    color: VeskTheme.withOpacity(VeskTheme.separator, 0.4)
                }
                Rectangle {
                    x: board.colWidth * index + 47
                    width: 1
                    height: across.height
                    color: VeskTheme.withOpacity(VeskTheme.separator, 0.3)
                }
            }
        }

        Column {
            width: board.contentWidth
            height: across.height
            // Header row.
            Rectangle {
                width: parent.width
                height: headers.height
                color: VeskTheme.cardBg
                Row {
                    id: headers
                    Repeater {
                        model: board.columns
                        delegate: VeskPressable {
                            id: cell
                            required property var modelData
                            objectName: "weekDay:" + modelData.date
                            width: board.colWidth
                            text: modelData.weekday + " " + modelData.dayNumber
                            focusRadius: 4
                            onClicked: board.calendar.pickDay(modelData.date)
                            VeskHoverTip { owner: cell; text: cell.modelData.help }
                            contentItem: WeekBoardHeader { calendar: board.calendar; column: cell.modelData }
                            Rectangle {
                                visible: cell.modelData.isToday
                                width: parent.width
                                height: 2
                                color: VeskTheme.accent
                            }
                            Rectangle {
                                anchors.right: parent.right
                                width: 1
                                height: parent.height
                                color: VeskTheme.withOpacity(VeskTheme.separator, 0.4)
                            }
                        }
                    }
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: VeskTheme.withOpacity(VeskTheme.separator, 0.35)
            }
            // Body: one vertical scroll for all columns; each column makes only its rows in view.
            Flickable {
                id: down
                objectName: "weekBody"
                width: parent.width
                height: parent.height - headers.height - 1
                flickableDirection: Flickable.VerticalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                contentWidth: width
                property real tallest: 0
                contentHeight: tallest + 18
                ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }
                // Tab to an entry below or above the rows in view scrolls it into view.
                VeskFocusInView {}
                function measure() {
                    let most = 0
                    for (let i = 0; i < bodies.count; ++i) {
                        const body = bodies.itemAt(i)
                        if (body)
                            most = Math.max(most, body.fullHeight)
                    }
                    tallest = most
                }
                Row {
                    y: down.contentY
                    height: down.height
                    Repeater {
                        id: bodies
                        model: board.columns.length
                        delegate: Item {
                            id: body
                            required property int index
                            readonly property var column: board.columns[index] ?? ({ entryCount: 0 })
                            readonly property real fullHeight: column.entryCount === 0 ? 50 : rows.contentHeight
                            onFullHeightChanged: down.measure()
                            width: board.colWidth
                            height: down.height
                            VeskText {
                                visible: body.column.entryCount === 0
                                width: parent.width
                                topPadding: 26
                                horizontalAlignment: Text.AlignHCenter
                                text: L10n.string("无排期")
                                font.pixelSize: 10
                                color: VeskTheme.textMuted
                            }
                            ListView {
                                id: rows
                                objectName: "weekRows:" + body.column.date
                                anchors.fill: parent
                                interactive: false
                                model: body.column.entryCount
                                contentY: originY + down.contentY
                                delegate: Item {
                                    id: slot
                                    required property int index
                                    // Read again whenever the board changes.
                                    readonly property var entry: board.columns, board.calendar.weekEntry(body.index, index)
                                    width: rows.width
                                    height: row.height + (separator.visible ? 1 : 0)
                                    VeskPressable {
                                        id: row
                                        objectName: "weekEntry:" + slot.entry.id
                                        width: parent.width
                                        text: slot.entry.title
                                        focusRadius: 6
                                        onClicked: board.calendar.openWeekEntry(slot.entry.id)
                                        contentItem: WeekBoardRow { entry: slot.entry; calendar: board.calendar; hovering: row.hovered }
                                        VeskHoverTip { owner: row; delay: 600; text: slot.entry.help }
                                    }
                                    Rectangle {
                                        id: separator
                                        visible: slot.index < body.column.entryCount - 1
                                        anchors.top: row.bottom
                                        x: 55
                                        width: parent.width - 55 - 9
                                        height: 1
                                        color: VeskTheme.withOpacity(VeskTheme.separator, 0.4)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
