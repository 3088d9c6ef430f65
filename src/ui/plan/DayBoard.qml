import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The day board: the summary card (date, counts, the load against an 8-hour day, "添加任务"),
// then the empty state or the day's items by morning, afternoon and evening. The cards are made
// only as they scroll into view.
Rectangle {
    id: board
    required property CalendarPaneModel calendar
    readonly property var summary: calendar.dayBoard
    readonly property var rows: calendar.dayRows
    readonly property real columnWidth: Math.min(920, Math.max(width - 48, 0))
    color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.35)
    onRowsChanged: list.refreshCount()

    ListView {
        id: list
        objectName: "dayBoardRows"
        anchors.fill: parent
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AlwaysOn }
        // Tab through the summary and the cards scrolls each control into view.
        VeskFocusInView {}
        property int rowCount: 0
        model: rowCount
        // A new count rebuilds the list from its top; the reading position stays where it was.
        function refreshCount() {
            const count = board.rows.length
            if (count === rowCount)
                return
            const kept = contentY
            rowCount = count
            forceLayout()
            contentY = Math.max(originY, Math.min(kept, originY + contentHeight - height))
        }
        Component.onCompleted: refreshCount()

        header: Item {
            width: list.width
            height: headerColumn.implicitHeight + 32
            Column {
                id: headerColumn
                x: (list.width - board.columnWidth) / 2
                y: 20
                width: board.columnWidth
                spacing: 12

                // Summary card.
                Rectangle {
                    objectName: "daySummary"
                    width: parent.width
                    implicitHeight: summaryRow.implicitHeight + 28
                    radius: 12
                    color: VeskTheme.cardBg
                    border.width: 1
                    border.color: board.summary.isToday ? VeskTheme.withOpacity(VeskTheme.accent, 0.35)
                                                        : VeskTheme.withOpacity(VeskTheme.separator, 0.6)
                    // Where the card is narrow (the least window width) the load and "添加任务"
                    // go to a row of their own under the title, instead of squeezing it away.
                    GridLayout {
                        id: summaryRow
                        readonly property bool narrow: width < 480
                        anchors.fill: parent
                        anchors.margins: 14
                        columns: narrow ? 2 : 3
                        columnSpacing: 12
                        rowSpacing: 10
                        Rectangle {
                            implicitWidth: 48
                            implicitHeight: 48
                            radius: 12
                            color: board.summary.isToday ? VeskTheme.accent : VeskTheme.windowBg
                            VeskText {
                                anchors.centerIn: parent
                                text: board.summary.dayNumber ?? ""
                                font.pixelSize: 22
                                font.bold: true
                                color: board.summary.isToday ? VeskTheme.onAccent : VeskTheme.textPrimary
                            }
                        }
                        // The title and the counts wrap where the card is narrow, so the load and
                        // "添加任务" beside them stay inside it.
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            Flow {
                                Layout.fillWidth: true
                                spacing: 6
                                VeskText {
                                    objectName: "daySummaryTitle"
                                    width: Math.min(implicitWidth, parent.width)
                                    elide: Text.ElideRight
                                    text: board.summary.titleText ?? ""
                                    font.pixelSize: 15
                                    font.bold: true
                                    color: VeskTheme.textPrimary
                                }
                                Rectangle {
                                    visible: board.summary.isToday === true
                                    implicitWidth: todayPill.implicitWidth + 12
                                    implicitHeight: todayPill.implicitHeight + 4
                                    radius: height / 2
                                    color: VeskTheme.withOpacity(VeskTheme.accent, 0.14)
                                    VeskText {
                                        id: todayPill
                                        anchors.centerIn: parent
                                        text: board.calendar.todayLabel()
                                        font.pixelSize: 10
                                        font.weight: Font.DemiBold
                                        color: VeskTheme.accent
                                    }
                                }
                            }
                            Flow {
                                Layout.fillWidth: true
                                visible: board.summary.isEmpty === false
                                spacing: 6
                                VeskText { text: board.summary.countText ?? ""; font.pixelSize: 12; color: VeskTheme.textSecondary }
                                VeskText { text: "·"; font.pixelSize: 12; color: VeskTheme.textMuted }
                                VeskText {
                                    objectName: "dayDoneText"
                                    text: board.summary.doneText ?? ""
                                    font.pixelSize: 12
                                    color: board.summary.allDone ? VeskTheme.success : VeskTheme.textSecondary
                                }
                                VeskText {
                                    visible: (board.summary.estimateText ?? "").length > 0
                                    text: "·"
                                    font.pixelSize: 12
                                    color: VeskTheme.textMuted
                                }
                                VeskText {
                                    objectName: "dayEstimate"
                                    visible: text.length > 0
                                    text: board.summary.estimateText ?? ""
                                    font.pixelSize: 12
                                    color: board.summary.overloaded ? VeskTheme.warning : VeskTheme.textSecondary
                                }
                            }
                            VeskText {
                                Layout.fillWidth: true
                                visible: board.summary.isEmpty === true
                                text: L10n.string("当日暂无排期，可随时添加任务或从待确认中加入")
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                                color: VeskTheme.textSecondary
                            }
                        }
                        RowLayout {
                            Layout.columnSpan: summaryRow.narrow ? 2 : 1
                            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                            spacing: 12
                            ColumnLayout {
                                objectName: "dayLoad"
                                visible: board.summary.hasLoad === true
                                spacing: 4
                                RowLayout {
                                    Layout.alignment: Qt.AlignRight
                                    spacing: 6
                                    VeskText {
                                        text: board.summary.loadLabel ?? ""
                                        font.pixelSize: 11
                                        color: board.summary.overloaded ? VeskTheme.warning : VeskTheme.textMuted
                                    }
                                    VeskText {
                                        text: board.summary.loadValue ?? ""
                                        font.pixelSize: 12
                                        font.family: "monospace"
                                        font.weight: Font.DemiBold
                                        color: board.summary.overloaded ? VeskTheme.warning : VeskTheme.textPrimary
                                    }
                                }
                                Rectangle {
                                    Layout.alignment: Qt.AlignRight
                                    implicitWidth: 120
                                    implicitHeight: 6
                                    radius: 3
                                    color: VeskTheme.withOpacity(VeskTheme.separator, 0.35)
                                    Rectangle {
                                        objectName: "dayLoadFill"
                                        height: parent.height
                                        radius: 3
                                        width: parent.width * (board.summary.loadFraction ?? 0)
                                        color: board.summary.overloaded ? VeskTheme.warning : VeskTheme.accent
                                    }
                                }
                            }
                            VeskPressable {
                                id: addButton
                                objectName: "dayBoardAdd"
                                text: L10n.string("添加任务")
                                leftPadding: 12
                                rightPadding: 12
                                topPadding: 6
                                bottomPadding: 6
                                focusRadius: height / 2
                                onClicked: board.calendar.addTask()
                                contentItem: Row {
                                    spacing: 4
                                    SystemSymbol { name: "plus"; size: 11; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                                    VeskText { text: addButton.text; font.pixelSize: 12; font.weight: Font.DemiBold; color: "white" }
                                }
                                background: Rectangle { radius: height / 2; color: VeskTheme.accent }
                            }
                        }
                    }
                }

                // Empty state.
                Rectangle {
                    objectName: "dayBoardEmpty"
                    visible: board.summary.isEmpty === true
                    width: parent.width
                    implicitHeight: emptyColumn.implicitHeight + 64
                    radius: 12
                    color: VeskTheme.cardBg
                    border.width: 1
                    border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.5)
                    Column {
                        id: emptyColumn
                        anchors.centerIn: parent
                        width: Math.min(380, parent.width - 32)
                        spacing: 10
                        SystemSymbol {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: "calendar.badge.plus"
                            size: 28
                            color: VeskTheme.withOpacity(VeskTheme.accent, 0.6)
                        }
                        VeskText {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: L10n.string("这一天还没有安排日程或任务")
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: VeskTheme.textPrimary
                        }
                        VeskText {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: L10n.string("点击右上角「添加任务」，或在「待确认」中把事项排入这一天。")
                            font.pixelSize: 12
                            color: VeskTheme.textMuted
                        }
                        VeskPressable {
                            id: firstAdd
                            objectName: "dayBoardAddFirst"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: L10n.string("+ 添加第一项任务")
                            leftPadding: 12
                            rightPadding: 12
                            topPadding: 6
                            bottomPadding: 6
                            focusRadius: height / 2
                            onClicked: board.calendar.addTask()
                            contentItem: VeskText { text: firstAdd.text; font.pixelSize: 12; font.weight: Font.DemiBold; color: VeskTheme.accent }
                            background: Rectangle { radius: height / 2; color: VeskTheme.withOpacity(VeskTheme.accent, 0.12) }
                        }
                    }
                }
            }
        }

        delegate: Loader {
            id: slot
            required property int index
            // Read again whenever the board changes; a card is built only when the list makes it.
            readonly property var row: board.rows, board.calendar.dayRow(index)
            x: (list.width - board.columnWidth) / 2
            width: board.columnWidth
            sourceComponent: row.kind === "section" ? sectionHeader : card
            Component {
                id: sectionHeader
                RowLayout {
                    objectName: "section:" + slot.row.id
                    width: slot.width
                    spacing: 6
                    Item { implicitWidth: 4 }
                    SystemSymbol { name: slot.row.icon; size: 12; color: VeskTheme.accent }
                    VeskText { text: slot.row.title; font.pixelSize: 13; font.bold: true; color: VeskTheme.textPrimary }
                    VeskText { text: slot.row.hint; font.pixelSize: 10; color: VeskTheme.textMuted }
                    Item { Layout.fillWidth: true }
                    VeskText { text: slot.row.countText; font.pixelSize: 11; color: VeskTheme.textSecondary }
                    Item { implicitWidth: 4; implicitHeight: 30 }
                }
            }
            Component {
                id: card
                DayBoardCard {
                    width: slot.width
                    calendar: board.calendar
                    card: slot.row
                }
            }
        }
        footer: Item { height: 24 }
    }
}
