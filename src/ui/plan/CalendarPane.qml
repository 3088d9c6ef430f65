import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The calendar pane: "今天", the step buttons, the range title and the mode picker; the range's
// statistics; the anchor day's load banner; then the board.
Rectangle {
    id: pane
    required property PlanHomeModel model
    readonly property CalendarPaneModel calendar: model.calendar
    color: VeskTheme.windowBg

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                VeskPressable {
                    id: today
                    objectName: "calendarToday"
                    text: pane.calendar.todayLabel()
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 5
                    bottomPadding: 5
                    focusRadius: height / 2
                    onClicked: pane.calendar.goToday()
                    contentItem: VeskText { text: today.text; font.pixelSize: 11; font.weight: Font.DemiBold; color: VeskTheme.textSecondary }
                    background: Rectangle { radius: height / 2; color: VeskTheme.pillSubtleFill }
                }
                Repeater {
                    model: [{ icon: "chevron.left", delta: -1, name: "上一段" }, { icon: "chevron.right", delta: 1, name: "下一段" }]
                    delegate: VeskPressable {
                        required property var modelData
                        objectName: modelData.delta < 0 ? "calendarBack" : "calendarForward"
                        text: L10n.string(modelData.name)
                        implicitWidth: 24
                        implicitHeight: 24
                        focusRadius: 12
                        onClicked: pane.calendar.shift(modelData.delta)
                        contentItem: SystemSymbol { name: modelData.icon; size: 11; font.weight: Font.Bold; color: VeskTheme.textSecondary }
                        background: Rectangle { radius: 12; color: VeskTheme.pillSubtleFill }
                    }
                }
                // The title takes the room left beside the controls, so the mode picker stays
                // whole at the least window width. Short of room it goes on more lines between its
                // words (a week's dash stays with the date before it), never inside a date: each
                // word is a text of its own that does not wrap, where Chinese would break between
                // any two characters ("1月" over "3日").
                Flow {
                    id: titleFlow
                    objectName: "calendarTitle"
                    readonly property string text: pane.calendar.title
                    readonly property var words: text.split(/ (?!-)/)
                    Layout.fillWidth: true
                    // As wide as its longest word at least: a hidden text of the words one per line
                    // is as wide as the longest.
                    Layout.minimumWidth: widestWord.implicitWidth
                    spacing: titleMetrics.advanceWidth(" ")
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    FontMetrics { id: titleMetrics; font: widestWord.font }
                    VeskText { id: widestWord; visible: false; text: titleFlow.words.join("\n"); font.pixelSize: 15; font.weight: Font.DemiBold }
                    Repeater {
                        model: titleFlow.words
                        delegate: VeskText {
                            required property string modelData
                            objectName: "calendarTitleWord"
                            // Read out once, as the whole title, by the flow.
                            Accessible.ignored: true
                            width: Math.min(implicitWidth, titleFlow.width)
                            text: modelData
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: VeskTheme.textPrimary
                        }
                    }
                }
                Rectangle {
                    implicitWidth: modes.implicitWidth + 4
                    implicitHeight: modes.implicitHeight + 4
                    radius: 9
                    color: VeskTheme.pillSubtleFill
                    Row {
                        id: modes
                        anchors.centerIn: parent
                        spacing: 2
                        Repeater {
                            model: ["day", "week", "month"]
                            delegate: VeskSegment {
                                id: segment
                                required property var modelData
                                selected: pane.calendar.mode === modelData
                                objectName: "mode:" + modelData
                                text: pane.calendar.modeLabel(modelData)
                                implicitWidth: Math.max(34, implicitContentWidth + 12)
                                implicitHeight: 24
                                onClicked: pane.calendar.setMode(modelData)
                                contentItem: VeskText {
                                    text: segment.text
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    color: segment.selected ? VeskTheme.onAccent : VeskTheme.textSecondary
                                }
                                background: Rectangle { radius: 7; color: segment.selected ? VeskTheme.accent : "transparent" }
                            }
                        }
                    }
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: pane.calendar.stats
                    delegate: Rectangle {
                        required property var modelData
                        implicitWidth: pill.implicitWidth + 16
                        implicitHeight: pill.implicitHeight + 8
                        radius: height / 2
                        color: VeskTheme.withOpacity(VeskTheme.accent, 0.12)
                        border.width: 1
                        border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.35)
                        Row {
                            id: pill
                            anchors.centerIn: parent
                            spacing: 4
                            SystemSymbol { name: modelData.icon; size: 10; color: VeskTheme.accent }
                            VeskText { text: modelData.title; font.pixelSize: 11; font.weight: Font.DemiBold; color: VeskTheme.accent }
                        }
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: VeskTheme.withOpacity(VeskTheme.separator, 0.4)
        }
        Rectangle {
            objectName: "loadBanner"
            Layout.fillWidth: true
            visible: pane.calendar.bannerText.length > 0
            implicitHeight: banner.implicitHeight + 16
            readonly property color tint: pane.calendar.bannerOverloaded ? VeskTheme.warning : VeskTheme.accent
            readonly property color ink: pane.calendar.bannerOverloaded ? VeskTheme.warning : VeskTheme.textSecondary
            color: VeskTheme.withOpacity(tint, 0.06)
            RowLayout {
                id: banner
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 8
                SystemSymbol {
                    name: pane.calendar.bannerOverloaded ? "exclamationmark.triangle.fill" : "clock"
                    size: 11.5
                    color: banner.parent.ink
                }
                // The estimate's note sits beside the day's load where both fit, under it otherwise:
                // squeezed into one row the two lines were drawn over each other.
                GridLayout {
                    id: bannerLines
                    readonly property bool besides: width >= bannerText.implicitWidth + bannerNote.implicitWidth + columnSpacing
                    Layout.fillWidth: true
                    columns: besides ? 2 : 1
                    columnSpacing: 8
                    rowSpacing: 2
                    VeskText {
                        id: bannerText
                        Layout.fillWidth: true
                        text: pane.calendar.bannerText
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        color: banner.parent.ink
                    }
                    VeskText {
                        id: bannerNote
                        Layout.fillWidth: !bannerLines.besides
                        Layout.maximumWidth: Math.ceil(implicitWidth)
                        text: L10n.string("按每天 8 小时可排估算，是本机假设不是你的实测")
                        font.pixelSize: 11
                        wrapMode: bannerLines.besides ? Text.NoWrap : Text.Wrap
                        color: VeskTheme.textMuted
                    }
                }
            }
        }
        // The undo toast stands apart from the banner and from the board: flush on the board, a
        // card cut at the board's top edge read as lying under it. It comes with a delete's reply
        // and goes by itself, over a board the pointer may rest on.
        VeskNoticeRoom {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            shown: pane.model.dayList.deleteNotice.length > 0
            failure: pane.model.dayList.deleteNoticeIsError
            DeleteNotice {
                width: parent.width
                list: pane.model.dayList
            }
        }
        Loader {
            objectName: "calendarBoard"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: pane.calendar.mode === "day" ? dayBoard : pane.calendar.mode === "month" ? monthBoard : weekBoard
        }
    }
    Component {
        id: dayBoard
        DayBoard { calendar: pane.calendar }
    }
    Component {
        id: weekBoard
        WeekBoard { calendar: pane.calendar }
    }
    Component {
        id: monthBoard
        MonthBoard { calendar: pane.calendar }
    }
}
