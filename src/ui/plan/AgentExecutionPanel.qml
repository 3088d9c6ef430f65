import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The screen automation card: goal, plan, last steps, progress against the step cap, and the
// controls of its state. Views only; the panel model follows the loop.
UICard {
    id: card
    required property AgentExecutionPanelModel panel
    readonly property color toneColor: card.panel.tone === "success" ? VeskTheme.success
        : card.panel.tone === "warning" ? VeskTheme.warning
        : card.panel.tone === "danger" ? VeskTheme.danger : VeskTheme.accent
    visible: card.panel.isVisible
    padding: 16
    outlineColor: card.panel.isRunning ? VeskTheme.withOpacity(VeskTheme.accent, 0.3) : VeskTheme.separator
    Accessible.role: Accessible.Grouping
    Accessible.name: card.panel.title

    ColumnLayout {
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            BusyIndicator {
                visible: card.panel.isRunning
                running: visible
                implicitWidth: 16
                implicitHeight: 16
            }
            SystemSymbol {
                visible: !card.panel.isRunning
                name: card.panel.icon
                size: 15
                color: card.toneColor
            }
            VeskText {
                objectName: "automationTitle"
                text: card.panel.title
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                radius: height / 2
                color: VeskTheme.hoverBg
                implicitWidth: counter.implicitWidth + 16
                implicitHeight: counter.implicitHeight + 6
                VeskText {
                    id: counter
                    objectName: "automationStepCounter"
                    anchors.centerIn: parent
                    text: card.panel.stepCounter
                    font.pixelSize: 11
                    color: VeskTheme.textSecondary
                }
            }
        }
        VeskText {
            Layout.fillWidth: true
            visible: text.length > 0
            text: card.panel.goal
            font.pixelSize: 13
            maximumLineCount: 2
            elide: Text.ElideRight
            wrapMode: Text.Wrap
            color: VeskTheme.textPrimary
        }
        Rectangle {
            Layout.fillWidth: true
            visible: card.panel.planRows.length > 0
            radius: 8
            color: VeskTheme.hoverBg
            implicitHeight: planColumn.implicitHeight + 16
            // The plan's rows and the recent steps are made again with every change of the run:
            // in positioners, not in layouts, which keep the rows they lost until their next pass
            // (a width change before that laid out the freed rows).
            Column {
                id: planColumn
                x: 8
                y: 8
                width: parent.width - 16
                spacing: 6
                Repeater {
                    model: card.panel.planRows
                    delegate: RowLayout {
                        id: planRow
                        required property var modelData
                        width: planColumn.width
                        spacing: 8
                        SystemSymbol {
                            name: planRow.modelData.symbol
                            size: 11
                            color: planRow.modelData.status === "completed" ? VeskTheme.success
                                 : planRow.modelData.status === "failed" ? VeskTheme.danger
                                 : planRow.modelData.isCurrent ? VeskTheme.accent : VeskTheme.textMuted
                        }
                        VeskText {
                            Layout.fillWidth: true
                            text: planRow.modelData.description
                            font.pixelSize: 11
                            elide: Text.ElideRight
                            color: planRow.modelData.isCurrent ? VeskTheme.textPrimary : VeskTheme.textSecondary
                        }
                    }
                }
            }
        }
        VeskText {
            objectName: "automationStatus"
            Layout.fillWidth: true
            visible: text.length > 0
            text: card.panel.startError.length > 0 ? card.panel.startError : card.panel.statusMessage
            font.pixelSize: 11
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            color: card.panel.startError.length > 0 ? VeskTheme.danger : VeskTheme.textSecondary
        }
        Column {
            id: recentColumn
            Layout.fillWidth: true
            visible: card.panel.recentSteps.length > 0
            spacing: 4
            Repeater {
                model: card.panel.recentSteps
                delegate: RowLayout {
                    id: stepRow
                    required property var modelData
                    width: recentColumn.width
                    spacing: 6
                    SystemSymbol {
                        name: stepRow.modelData.success ? "checkmark.circle.fill" : "xmark.circle.fill"
                        size: 10
                        color: stepRow.modelData.success ? VeskTheme.success : VeskTheme.danger
                    }
                    VeskText {
                        text: stepRow.modelData.label
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        color: VeskTheme.textSecondary
                    }
                    VeskText {
                        Layout.fillWidth: true
                        text: stepRow.modelData.message
                        font.pixelSize: 10
                        elide: Text.ElideRight
                        color: VeskTheme.textSecondary
                    }
                }
            }
        }
        VeskText {
            objectName: "automationHint"
            Layout.fillWidth: true
            visible: text.length > 0
            text: card.panel.outcomeHint
            font.pixelSize: 11
            wrapMode: Text.Wrap
            color: VeskTheme.textPrimary
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: 4
            Rectangle {
                anchors.fill: parent
                radius: 2
                color: VeskTheme.withOpacity(VeskTheme.separator, 0.3)
            }
            Rectangle {
                objectName: "automationProgress"
                height: 4
                radius: 2
                width: parent.width * card.panel.progress
                color: card.toneColor
            }
        }
        RowLayout {
            Layout.fillWidth: true
            visible: card.panel.isRunning || card.panel.canClose
            spacing: 8
            Item { Layout.fillWidth: true }
            VeskOutlineCapsuleButton {
                id: pauseButton
                objectName: "automationPause"
                visible: card.panel.isRunning
                compact: true
                text: card.panel.pauseTitle
                onClicked: card.panel.togglePause()
            }
            VeskOutlineCapsuleButton {
                objectName: "automationStop"
                visible: card.panel.isRunning
                compact: true
                text: L10n.string("停止执行")
                onClicked: card.panel.stop()
            }
            VeskMutedTextButton {
                id: closeButton
                objectName: "automationClose"
                visible: !card.panel.isRunning && card.panel.canClose
                text: L10n.string("关闭")
                onClicked: card.panel.close()
            }
        }
    }
}
