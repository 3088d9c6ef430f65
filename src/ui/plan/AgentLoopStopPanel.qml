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
            Layout.fillWidth: true
            visible: text.length > 0
            text: bar.panel.statusMessage
            font.pixelSize: 11
            maximumLineCount: 1
            elide: Text.ElideRight
            color: VeskTheme.textSecondary
        }
        // An action the loop may run only once the user allows it, said in words.
        ColumnLayout {
            objectName: "loopStopPanelQuestion"
            Layout.fillWidth: true
            visible: bar.panel.confirmationText.length > 0
            spacing: 6
            VeskText {
                text: L10n.string("确认执行")
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: VeskTheme.warning
            }
            VeskText {
                objectName: "loopStopPanelQuestionText"
                Layout.fillWidth: true
                text: bar.panel.confirmationText
                font.pixelSize: 11
                wrapMode: Text.Wrap
                color: VeskTheme.textPrimary
            }
            // Each text from outside the question is about, by its mark in the question, in a
            // box of its own: whatever it is written with stays inside its box.
            Repeater {
                model: bar.panel.confirmationPieces
                delegate: RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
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
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Item { Layout.fillWidth: true }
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
        RowLayout {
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
