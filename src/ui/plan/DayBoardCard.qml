import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// One item on the day board: start time and duration, the category bar, the done toggle (a
// calendar symbol for an outside calendar's event), title, badges and one secondary line. A click
// outside the toggle opens the item's editor.
Item {
    id: root
    required property CalendarPaneModel calendar
    required property var card
    readonly property bool done: card.isDone === true
    readonly property color barColor: done ? VeskTheme.textMuted : card.color
    objectName: "dayCard:" + card.id
    implicitHeight: surface.implicitHeight + 8

    VeskPressable {
        id: surface
        objectName: "dayCardOpen:" + root.card.id
        width: parent.width
        text: root.card.title
        implicitHeight: content.implicitHeight + 24
        focusRadius: 12
        onClicked: root.calendar.openDayItem(root.card.id)
        background: Rectangle {
            radius: 12
            color: root.done ? VeskTheme.withOpacity(VeskTheme.cardBg, 0.6) : VeskTheme.cardBg
            border.width: 1
            border.color: VeskTheme.withOpacity(VeskTheme.separator, root.done ? 0.35 : 0.65)
        }
        contentItem: Item {
            implicitHeight: content.implicitHeight
            RowLayout {
                id: content
                x: 14
                y: 12
                width: parent.width - 28
                spacing: 12
                ColumnLayout {
                    Layout.preferredWidth: 60
                    Layout.alignment: Qt.AlignTop
                    spacing: 2
                    VeskText {
                        Layout.alignment: Qt.AlignRight
                        text: root.card.time
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: root.done ? VeskTheme.textMuted : VeskTheme.textPrimary
                    }
                    VeskText {
                        Layout.alignment: Qt.AlignRight
                        visible: text.length > 0
                        text: root.card.minutesText
                        font.pixelSize: 10
                        color: VeskTheme.textMuted
                    }
                }
                Rectangle {
                    Layout.fillHeight: true
                    Layout.topMargin: 2
                    Layout.bottomMargin: 2
                    implicitWidth: 4
                    radius: 2
                    color: VeskTheme.withOpacity(root.barColor, root.done ? 0.35 : 0.9)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        SystemSymbol {
                            visible: root.card.isCalendar === true
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 2
                            name: "calendar"
                            size: 15
                            color: root.barColor
                        }
                        VeskPressable {
                            id: toggle
                            objectName: "dayCardToggle:" + root.card.id
                            visible: root.card.isCalendar !== true
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 1
                            text: root.card.toggleHelp
                            // Named with its card: every card of the board has one.
                            Accessible.name: L10n.format("%@：%@", [root.card.toggleHelp, root.card.title])
                            focusRadius: 9
                            VeskHoverTip { owner: toggle; text: root.card.toggleHelp }
                            onClicked: root.calendar.toggleDone(root.card.id)
                            contentItem: SystemSymbol {
                                name: root.done ? "checkmark.circle.fill" : "circle"
                                size: 15
                                color: root.done ? VeskTheme.success : root.card.color
                            }
                        }
                        VeskText {
                            Layout.fillWidth: true
                            text: root.card.title
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            font.strikeout: root.done
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            wrapMode: Text.Wrap
                            color: root.done ? VeskTheme.textMuted : VeskTheme.textPrimary
                        }
                        Rectangle {
                            visible: root.card.isCalendar === true
                            Layout.alignment: Qt.AlignTop
                            implicitWidth: calendarBadge.implicitWidth + 14
                            implicitHeight: calendarBadge.implicitHeight + 4
                            radius: height / 2
                            color: VeskTheme.windowBg
                            VeskText {
                                id: calendarBadge
                                anchors.centerIn: parent
                                text: L10n.string("日历日程")
                                font.pixelSize: 10
                                font.weight: Font.Medium
                                color: VeskTheme.textSecondary
                            }
                        }
                        Row {
                            visible: root.card.subtaskText.length > 0
                            Layout.alignment: Qt.AlignTop
                            spacing: 3
                            SystemSymbol { name: "checklist"; size: 10; color: VeskTheme.textSecondary }
                            VeskText {
                                text: root.card.subtaskText
                                font.pixelSize: 10
                                font.weight: Font.Medium
                                color: VeskTheme.textSecondary
                            }
                        }
                        Rectangle {
                            Layout.alignment: Qt.AlignTop
                            implicitWidth: categoryText.implicitWidth + 16
                            implicitHeight: categoryText.implicitHeight + 4
                            radius: height / 2
                            color: VeskTheme.withOpacity(root.card.color, 0.14)
                            VeskText {
                                id: categoryText
                                anchors.centerIn: parent
                                text: root.card.categoryLabel
                                font.pixelSize: 10
                                font.weight: Font.DemiBold
                                color: root.card.color
                            }
                        }
                    }
                    RowLayout {
                        Layout.leftMargin: 23
                        Layout.fillWidth: true
                        visible: root.card.secondary.length > 0
                        spacing: 4
                        SystemSymbol {
                            visible: root.card.secondaryIsDeliverable === true
                            Layout.alignment: Qt.AlignTop
                            name: "checkmark.seal"
                            size: 11
                            color: VeskTheme.success
                        }
                        VeskText {
                            Layout.fillWidth: true
                            text: root.card.secondary
                            font.pixelSize: 12
                            font.weight: root.card.secondaryIsDeliverable ? Font.Medium : Font.Normal
                            lineHeight: 1.15
                            maximumLineCount: root.card.secondaryIsDeliverable ? 1 : 2
                            elide: Text.ElideRight
                            wrapMode: Text.Wrap
                            color: root.card.secondaryIsDeliverable ? VeskTheme.success : VeskTheme.textSecondary
                        }
                    }
                }
            }
        }
    }
}
