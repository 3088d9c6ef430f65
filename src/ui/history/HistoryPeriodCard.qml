import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// One work period: the header (strip, title, times, span, recording count, applications, status,
// expand arrow) and, expanded, one row per recording and the note on folded short fragments.
Rectangle {
    id: card
    required property var modelData
    required property var pageModel
    readonly property var period: modelData
    objectName: "period:" + period.id
    implicitHeight: cardColumn.implicitHeight
    radius: 16
    color: VeskTheme.cardBg
    border.width: 1
    border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.25)

    ColumnLayout {
        id: cardColumn
        width: parent.width
        spacing: 0

        VeskPressable {
            id: header
            objectName: "periodHeader:" + card.period.id
            Layout.fillWidth: true
            focusRadius: 16
            text: card.period.title
            padding: 12
            onClicked: card.pageModel.togglePeriod(card.period.id)
            contentItem: RowLayout {
                spacing: 12
                UIStrip {
                    Layout.fillHeight: true
                    color: card.period.analyzed ? VeskTheme.accent : VeskTheme.textMuted
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 5
                    VeskText {
                        Layout.fillWidth: true
                        text: card.period.title
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: VeskTheme.textPrimary
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    // The times, span, count and applications wrap onto a further line where
                    // the card is narrow, rather than push the status and buttons past its edge.
                    Flow {
                        id: facts
                        Layout.fillWidth: true
                        spacing: 10
                        Row {
                            spacing: 10
                            SystemSymbol { name: "clock"; size: 11; color: VeskTheme.textSecondary; height: times.height }
                            VeskText {
                                id: times
                                text: L10n.format("%@ – %@", [card.period.start, card.period.end])
                                font.pixelSize: 12
                                color: VeskTheme.textSecondary
                            }
                        }
                        VeskText { text: card.period.span; font.pixelSize: 12; color: VeskTheme.textSecondary }
                        VeskText {
                            visible: card.period.count > 1
                            text: L10n.format("%lld 段", [card.period.count])
                            font.pixelSize: 12
                            color: VeskTheme.textSecondary
                        }
                        VeskText {
                            visible: card.period.apps !== ""
                            width: Math.min(implicitWidth, facts.width)
                            text: card.period.apps
                            font.pixelSize: 12
                            color: VeskTheme.textSecondary
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                }
                UIStatusPill {
                    visible: card.period.status === "processing" || card.period.status === "analyzed"
                    status: card.period.status === "processing" ? "processing" : "analyzed"
                }
                // The period of the recording running now.
                Rectangle {
                    objectName: "recordingPill"
                    visible: card.period.status === "recording"
                    implicitWidth: recordingRow.implicitWidth + 16
                    implicitHeight: recordingRow.implicitHeight + 8
                    radius: height / 2
                    color: VeskTheme.withOpacity(VeskTheme.danger, 0.12)
                    RowLayout {
                        id: recordingRow
                        anchors.centerIn: parent
                        spacing: 4
                        Rectangle { implicitWidth: 6; implicitHeight: 6; radius: 3; color: VeskTheme.danger }
                        VeskText {
                            text: L10n.string("录制中")
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            color: VeskTheme.danger
                        }
                    }
                }
                VeskPressable {
                    id: analyzeButton
                    objectName: "analyzePeriod:" + card.period.id
                    readonly property bool catchUp: card.period.status === "catchUp"
                    visible: catchUp || card.period.status === "analyzeNow"
                    enabled: !card.pageModel.batchRunning
                    focusRadius: height / 2
                    text: catchUp ? L10n.format("补分析 %lld 段", [card.period.pendingCount]) : L10n.string("立即分析")
                    leftPadding: 8; rightPadding: 8; topPadding: 4; bottomPadding: 4
                    onClicked: card.pageModel.analyzePeriod(card.period.id)
                    contentItem: VeskText {
                        text: analyzeButton.text
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        color: analyzeButton.catchUp ? VeskTheme.warning : VeskTheme.accent
                    }
                    background: Rectangle {
                        radius: height / 2
                        opacity: analyzeButton.enabled ? 1 : 0.5
                        color: VeskTheme.withOpacity(analyzeButton.catchUp ? VeskTheme.warning : VeskTheme.accent,
                                                     analyzeButton.catchUp ? 0.14 : 0.12)
                    }
                }
                SystemSymbol {
                    name: card.period.expanded ? "chevron.down" : "chevron.right"
                    size: 11
                    color: VeskTheme.textMuted
                }
            }
            background: Item {}
        }

        Rectangle {
            visible: card.period.expanded
            Layout.fillWidth: true
            implicitHeight: 1
            color: VeskTheme.withOpacity(VeskTheme.separator, 0.3)
        }
        // The rows are made again whenever one of them changes (the recording under way, one
        // analysed): in a positioner, not in a layout, which keeps the rows it lost until its next
        // pass (a width change before that laid out the freed rows).
        Column {
            id: sessionColumn
            visible: card.period.expanded
            Layout.fillWidth: true
            Layout.bottomMargin: 4
            spacing: 0
            Repeater {
                model: card.period.rows
                VeskPressable {
                    id: row
                    required property var modelData
                    objectName: "session:" + modelData.id
                    width: sessionColumn.width
                    text: modelData.time + " " + modelData.subtitle
                    leftPadding: 12; rightPadding: 12; topPadding: 7; bottomPadding: 7
                    enabled: !modelData.recording
                    onClicked: card.pageModel.openSession(modelData.id)
                    // The menu key or Shift+F10 opens the row's menu, with its first entry current
                    // so that the arrows and Return choose from it at once.
                    Keys.onMenuPressed: row.openMenu(true)
                    Keys.onPressed: (event) => {
                        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                            event.accepted = true
                            row.openMenu(true)
                        }
                    }
                    function openMenu(byKeyboard) {
                        menu.blockReason = card.pageModel.deletionBlockReason(row.modelData.id)
                        menu.popup(row)
                        if (byKeyboard)
                            menu.currentIndex = 0
                    }
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: row.openMenu()
                    }
                    background: Item {}
                    contentItem: RowLayout {
                        spacing: 8
                        Rectangle {
                            implicitWidth: 5; implicitHeight: 5; radius: 2.5
                            color: row.modelData.analyzed ? VeskTheme.withOpacity(VeskTheme.accent, 0.5)
                                                          : VeskTheme.withOpacity(VeskTheme.textMuted, 0.4)
                        }
                        VeskText { text: row.modelData.time; font.pixelSize: 12; font.family: "monospace"; color: VeskTheme.textSecondary }
                        VeskText {
                            Layout.fillWidth: true
                            text: row.modelData.subtitle
                            font.pixelSize: 12
                            color: VeskTheme.textPrimary
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        VeskText { text: row.modelData.duration; font.pixelSize: 11; color: VeskTheme.textMuted }
                        SystemSymbol { visible: row.modelData.audio; name: "mic.fill"; size: 11; color: VeskTheme.analysis }
                        SystemSymbol { name: "chevron.right"; size: 9; color: VeskTheme.textMuted }
                    }
                    VeskMenu {
                        id: menu
                        // Named by its recording, as the row reads.
                        title: row.modelData.subtitle
                        property string blockReason
                        VeskMenu.Entry {
                            text: L10n.string("在文件夹中打开")
                            onTriggered: card.pageModel.openSessionFolder(row.modelData.id)
                        }
                        VeskMenu.Separator {}
                        VeskMenu.Entry {
                            objectName: "deleteItem"
                            text: menu.blockReason !== "" ? L10n.string(menu.blockReason) : L10n.string("删除此录制")
                            enabled: menu.blockReason === ""
                            onTriggered: card.pageModel.requestDelete(row.modelData.id)
                        }
                    }
                }
            }
            // 12 in from the card's sides and 8 above and below, as the rows above are: the column
            // places it, so its padding is its own.
            Item {
                visible: card.period.fragments > 0
                width: sessionColumn.width
                implicitHeight: fragmentNote.implicitHeight + 16
                RowLayout {
                    id: fragmentNote
                    objectName: "fragmentNote"
                    x: 12
                    y: 8
                    width: parent.width - 24
                    spacing: 6
                    SystemSymbol { name: "line.3.horizontal.decrease"; size: 9; color: VeskTheme.textMuted }
                    VeskText {
                        Layout.fillWidth: true
                        text: L10n.format("另有 %lld 段过短记录（已并入本时段）", [card.period.fragments])
                        font.pixelSize: 10
                        color: VeskTheme.textMuted
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }
}
