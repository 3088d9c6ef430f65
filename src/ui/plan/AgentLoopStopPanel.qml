import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The running automation's stand-in for the today page's card while the main window is out of the
// way: the step counter, the latest status line, the question about an action that needs the
// user's leave, pause or resume and stop.
Rectangle {
    id: bar
    required property AgentExecutionPanelModel panel
    // The height of the screen's area the panel stands in: a long question scrolls its texts
    // rather than grow past it, keeping its sentence and its buttons in sight together.
    property real availableHeight: 100000
    // What the texts' box may take of it: all but the rest of the panel (its margins, the header,
    // the status line, the question's title and sentence, the answer's row, pause and stop). The
    // answer's row counts as tall as its notice is at most: the notice says which texts the box
    // leaves out of sight, so its own height must not change the box's.
    readonly property real textsRoom: availableHeight - 24 - header.implicitHeight
                                      - (status.visible ? status.implicitHeight + column.spacing : 0)
                                      - column.spacing * 2 - controls.implicitHeight
                                      - questionTitle.implicitHeight - questionText.implicitHeight
                                      - Math.max(answerButtons.implicitHeight, noticeRoom.implicitHeight)
                                      - question.spacing * 3
    implicitWidth: 360
    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: VeskTheme.cardBg
    border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.4)
    border.width: 1

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 12
        spacing: 8

        RowLayout {
            id: header
            Layout.fillWidth: true
            spacing: 8
            BusyIndicator {
                running: bar.panel.isRunning
                implicitWidth: 14
                implicitHeight: 14
            }
            VeskText {
                text: bar.panel.title
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
            }
            Item { Layout.fillWidth: true }
            VeskText {
                objectName: "loopStopPanelCounter"
                text: bar.panel.stepCounter
                font.pixelSize: 11
                color: VeskTheme.textSecondary
            }
        }
        VeskText {
            id: status
            Layout.fillWidth: true
            visible: text.length > 0
            text: bar.panel.statusMessage
            font.pixelSize: 11
            maximumLineCount: 1
            elide: Text.ElideRight
            color: VeskTheme.textSecondary
        }
        // An action the loop may run only once the user allows it, said in words. Placed by a
        // positioner: a layout keeps a wrapping text's first height, taken before its width settled,
        // and leaves a gap under the sentence.
        Column {
            id: question
            objectName: "loopStopPanelQuestion"
            Layout.fillWidth: true
            visible: bar.panel.confirmationText.length > 0
            spacing: 6
            VeskText {
                id: questionTitle
                text: L10n.string("确认执行")
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: VeskTheme.warning
            }
            VeskText {
                id: questionText
                objectName: "loopStopPanelQuestionText"
                width: parent.width
                text: bar.panel.confirmationText
                font.pixelSize: 11
                wrapMode: Text.Wrap
                color: VeskTheme.textPrimary
            }
            // The texts the question is about, in a box of bounded height that scrolls: however long
            // they are, the question above and its buttons below stay on the screen.
            ScrollView {
                id: texts
                objectName: "loopStopPanelTexts"
                width: parent.width
                height: Math.min(contentHeight, Math.max(48, bar.textsRoom))
                clip: true
                ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                // Room kept for the bar, so that the texts never run under it.
                contentWidth: availableWidth - ScrollBar.vertical.width - 4
                // The texts whose end is below what the box shows before it is scrolled, measured on
                // their drawn boxes whatever made them long (their length, blank-looking characters,
                // line breaks): the marks of such pieces, and whether the model's note is one.
                readonly property var outOfSight: {
                    const marks = []
                    for (let i = 0; i < pieceRows.count; ++i) {
                        const row = pieceRows.itemAt(i)
                        if (row && row.y + row.height > texts.availableHeight + 0.5)
                            marks.push(row.modelData.mark)
                    }
                    return marks
                }
                readonly property bool noteOutOfSight: noteColumn.visible
                                                       && noteColumn.y + noteColumn.height > texts.availableHeight + 0.5
                ColumnLayout {
                    width: texts.contentWidth
                    spacing: 6
                    // Each text from outside the question is about, by its mark in the question, in a
                    // box of its own: whatever it is written with stays inside its box. The pieces are
                    // made again with each question: in a positioner, not right in this layout, which
                    // keeps the rows it lost until its next pass (a width change before that laid out
                    // the freed rows). It is the first of the texts, so a row's place in it is its
                    // place in the box.
                    Column {
                        id: pieceColumn
                        visible: pieceRows.count > 0
                        Layout.fillWidth: true
                        spacing: 6
                        Repeater {
                            id: pieceRows
                            model: bar.panel.confirmationPieces
                            delegate: RowLayout {
                                required property var modelData
                                width: pieceColumn.width
                                spacing: 6
                                VeskText {
                                    Layout.alignment: Qt.AlignTop
                                    text: modelData.mark
                                    font.pixelSize: 11
                                    color: VeskTheme.textSecondary
                                }
                                OutsideTextBox {
                                    objectName: "loopStopPanelPiece"
                                    Layout.fillWidth: true
                                    text: modelData.text
                                }
                            }
                        }
                    }
                    ColumnLayout {
                        id: noteColumn
                        Layout.fillWidth: true
                        visible: bar.panel.confirmationNote.length > 0
                        spacing: 2
                        VeskText {
                            text: L10n.string("模型的说明：")
                            font.pixelSize: 11
                            color: VeskTheme.textSecondary
                        }
                        OutsideTextBox {
                            objectName: "loopStopPanelNote"
                            Layout.fillWidth: true
                            text: bar.panel.confirmationNote
                        }
                    }
                }
            }
            // The answer's buttons, and beside them what the box above shows only in part.
            Item {
                id: answers
                width: parent.width
                implicitHeight: Math.max(shortenedText.visible ? shortenedText.implicitHeight : 0, answerButtons.implicitHeight)
                VeskText {
                    id: shortenedText
                    objectName: "loopStopPanelShortened"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: answerButtons.x - 8
                    visible: text.length > 0
                    // confirmationShortened is read so that each new question words its notice
                    // again: a call alone is not followed.
                    text: {
                        bar.panel.confirmationShortened
                        return bar.panel.confirmationNotice(texts.outOfSight, texts.noteOutOfSight)
                    }
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                    color: VeskTheme.warning
                }
                // The notice as it reads with every text out of sight: the room it may take.
                VeskText {
                    id: noticeRoom
                    width: shortenedText.width
                    visible: false
                    text: {
                        bar.panel.confirmationShortened
                        return bar.panel.confirmationNotice(bar.panel.confirmationPieces.map(piece => piece.mark),
                                                            bar.panel.confirmationNote.length > 0)
                    }
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                }
                Row {
                    id: answerButtons
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    VeskOutlineCapsuleButton {
                        objectName: "loopStopPanelDecline"
                        compact: true
                        text: L10n.string("取消")
                        onClicked: bar.panel.answerConfirmation(false)
                    }
                    VeskOutlineCapsuleButton {
                        objectName: "loopStopPanelAllow"
                        compact: true
                        text: L10n.string("执行")
                        onClicked: bar.panel.answerConfirmation(true)
                    }
                }
            }
        }
        RowLayout {
            id: controls
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            VeskOutlineCapsuleButton {
                objectName: "loopStopPanelPause"
                compact: true
                text: bar.panel.pauseTitle
                onClicked: bar.panel.togglePause()
            }
            VeskOutlineCapsuleButton {
                objectName: "loopStopPanelStop"
                compact: true
                text: L10n.string("停止执行")
                onClicked: bar.panel.stop()
            }
        }
    }
}
