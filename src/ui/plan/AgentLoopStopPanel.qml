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
    // What the texts' box and the answer's row may take of it: all but the rest of the panel (its
    // margins, the header, the status line, the question's title and sentence, pause and stop).
    readonly property real textsRoom: availableHeight - 24 - header.implicitHeight
                                      - (status.visible ? status.implicitHeight + column.spacing : 0)
                                      - column.spacing * 2 - controls.implicitHeight
                                      - questionTitle.implicitHeight - questionText.implicitHeight
                                      - question.spacing * 2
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
            // The texts the question is about, in a box of bounded height that scrolls, and the
            // answer's buttons: however long the texts are, the question above and its buttons stay
            // on the screen.
            ConfirmationTexts {
                id: texts
                width: parent.width
                room: bar.textsRoom
                pieces: bar.panel.confirmationPieces
                boxName: "loopStopPanelTexts"
                pieceName: "loopStopPanelPiece"
                noticeName: "loopStopPanelShortened"
                // confirmationShortened is read so that each new question words its notice again: a
                // call alone is not followed.
                notice: {
                    bar.panel.confirmationShortened
                    return bar.panel.confirmationNotice(texts.outOfSight, texts.trailingOutOfSight)
                }
                widestNotice: {
                    bar.panel.confirmationShortened
                    return bar.panel.confirmationNotice(bar.panel.confirmationPieces.map(piece => piece.mark),
                                                        bar.panel.confirmationNote.length > 0)
                }
                buttons: [
                    VeskOutlineCapsuleButton {
                        objectName: "loopStopPanelDecline"
                        compact: true
                        text: L10n.string("取消")
                        onClicked: bar.panel.answerConfirmation(false)
                    },
                    VeskOutlineCapsuleButton {
                        objectName: "loopStopPanelAllow"
                        compact: true
                        text: L10n.string("执行")
                        onClicked: bar.panel.answerConfirmation(true)
                    }
                ]
                ColumnLayout {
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
