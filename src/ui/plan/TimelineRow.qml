import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// One plan item on the day's timeline: start time and status circle, the category's connector
// line, and the card that expands in place into its sub-steps and actions.
Item {
    id: row
    required property DayListModel list
    required property var item
    readonly property bool done: item.done
    readonly property bool expanded: item.expanded
    readonly property color categoryColor: item.categoryColor
    objectName: "row:" + item.id

    implicitHeight: Math.max(72, card.implicitHeight) + (item.isLast ? 0 : 8)

    Column {
        id: timeColumn
        width: 44
        spacing: 6
        // A row after the anchor day says its day above the time.
        VeskText {
            objectName: "rowDay"
            visible: (row.item.day || "") !== ""
            anchors.right: parent.right
            text: row.item.day || ""
            font.pixelSize: 10
            color: VeskTheme.textMuted
        }
        VeskText {
            anchors.right: parent.right
            text: row.item.time
            font.pixelSize: 11
            font.weight: Font.Medium
            color: row.done ? VeskTheme.textMuted : VeskTheme.textSecondary
        }
        VeskPressable {
            objectName: "status:" + row.item.id
            anchors.right: parent.right
            text: row.done ? L10n.string("标记为未完成") : L10n.string("标记为完成")
            // Named with its item: every row of the timeline has one.
            Accessible.name: L10n.format(row.done ? "标记为未完成：%@" : "标记为完成：%@", [row.item.title])
            implicitWidth: 28
            implicitHeight: 28
            focusRadius: 14
            onClicked: row.list.toggleDone(row.item.id)
            contentItem: SystemSymbol {
                name: row.done ? "checkmark" : row.item.categorySymbol
                size: row.done ? 10 : 11
                font.weight: Font.Bold
                color: "white"
            }
            background: Rectangle {
                radius: 14
                color: row.done ? VeskTheme.textMuted : row.categoryColor
            }
        }
    }
    Rectangle {
        x: 44 + 12 - 0.75
        width: 1.5
        height: row.height
        color: Qt.rgba(row.categoryColor.r, row.categoryColor.g, row.categoryColor.b, 0.25)
    }
    Rectangle {
        id: card
        x: 68
        width: row.width - 68
        implicitHeight: cardColumn.implicitHeight
        height: implicitHeight
        radius: 12
        opacity: row.done ? 0.7 : 1
        color: row.done ? VeskTheme.hoverBg : VeskTheme.cardBg
        border.width: 1
        border.color: Qt.rgba(row.categoryColor.r, row.categoryColor.g, row.categoryColor.b, row.expanded ? 0.55 : 0.35)
        clip: true

        TapHandler {
            onTapped: row.list.toggleExpanded(row.item.id)
        }
        Rectangle {
            width: 4
            height: parent.height
            color: row.done ? VeskTheme.withOpacity(VeskTheme.separator, 0.35) : row.categoryColor
        }
        // Inside the card's edge, which clips what lies past it.
        VeskFocusRing {
            target: header
            anchors.fill: undefined
            x: 2
            y: 2
            width: header.width - 4
            height: header.height - 4
            cornerRadius: 7
        }
        Column {
            id: cardColumn
            width: parent.width
            // The header opens and closes the card for the keyboard (Space, Return) and for
            // assistive technology, as the tap anywhere on the card does for the pointer; a fold,
            // it is read out as expanded or collapsed with the item's title.
            VeskPressable {
                id: header
                objectName: "cardHeader:" + row.item.id
                width: parent.width
                Accessible.name: row.item.title
                accessibleExpandable: true
                accessibleExpanded: row.expanded
                onClicked: row.list.toggleExpanded(row.item.id)
                contentItem: RowLayout {
                    spacing: 0
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.margins: 12
                        Layout.leftMargin: 16
                        spacing: 6
                        VeskText {
                            objectName: "rowTitle"
                            Layout.fillWidth: true
                            text: row.item.title
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            font.strikeout: row.done
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            wrapMode: Text.Wrap
                            color: row.done ? VeskTheme.textSecondary : VeskTheme.textPrimary
                        }
                        Row {
                            spacing: 8
                            Row {
                                visible: row.item.minutesText.length > 0
                                spacing: 3
                                SystemSymbol { name: "clock"; size: 10; color: VeskTheme.textMuted }
                                VeskText { text: row.item.minutesText; font.pixelSize: 10; color: VeskTheme.textMuted }
                            }
                            Row {
                                objectName: "subtaskBadge"
                                visible: row.item.subtaskBadge.length > 0
                                spacing: 3
                                SystemSymbol { name: "checklist"; size: 10; color: VeskTheme.textSecondary }
                                VeskText { text: row.item.subtaskBadge; font.pixelSize: 10; color: VeskTheme.textSecondary }
                            }
                            Rectangle {
                                implicitWidth: pill.implicitWidth + 12
                                implicitHeight: pill.implicitHeight + 4
                                radius: height / 2
                                color: Qt.rgba(row.categoryColor.r, row.categoryColor.g, row.categoryColor.b, 0.14)
                                VeskText {
                                    id: pill
                                    anchors.centerIn: parent
                                    text: row.item.categoryLabel
                                    font.pixelSize: 10
                                    font.weight: Font.DemiBold
                                    color: row.categoryColor
                                }
                            }
                        }
                    }
                    SystemSymbol {
                        Layout.alignment: Qt.AlignTop
                        Layout.margins: 12
                        name: row.expanded ? "chevron.up" : "chevron.down"
                        size: 10
                        color: VeskTheme.textMuted
                    }
                }
            }
            Loader {
                active: row.expanded
                visible: active
                width: parent.width
                sourceComponent: ExpandedTaskSection {
                    list: row.list
                    item: row.item
                }
            }
        }
    }
}
