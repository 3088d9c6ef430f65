import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The sub-steps section's agent part: "AI 拆解" with its error and context lines, and the log of
// the last run of a sub-step's action. Views only; the models decide.
ColumnLayout {
    id: section
    required property DecompositionModel decomposition
    required property SubStepExecutionModel execution
    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        VeskOutlineCapsuleButton {
            objectName: "editorDecompose"
            compact: true
            text: section.decomposition.isDecomposing ? L10n.string("正在拆解…") : L10n.string("AI 拆解")
            enabled: !section.decomposition.isDecomposing
            onClicked: section.decomposition.startDecompose()
        }
        BusyIndicator {
            visible: section.decomposition.isDecomposing
            running: visible
            implicitWidth: 18
            implicitHeight: 18
        }
        Item { Layout.fillWidth: true }
    }
    RowLayout {
        Layout.fillWidth: true
        visible: section.decomposition.contextSummary.length > 0
        spacing: 6
        SystemSymbol { name: "photo.on.rectangle.angled"; size: 11; color: VeskTheme.textSecondary }
        VeskText {
            objectName: "editorDecomposeSummary"
            Layout.fillWidth: true
            text: section.decomposition.contextSummary
            font.pixelSize: 11
            wrapMode: Text.Wrap
            color: VeskTheme.textSecondary
        }
    }
    VeskText {
        objectName: "editorDecomposeError"
        Layout.fillWidth: true
        visible: text.length > 0
        text: section.decomposition.decomposeError
        font.pixelSize: 11
        wrapMode: Text.Wrap
        color: VeskTheme.danger
    }

    // The log of the last action run.
    ColumnLayout {
        Layout.fillWidth: true
        visible: section.execution.steps.length > 0 || section.execution.isExecuting
        spacing: 4
        VeskPressable {
            objectName: "editorExecutionLogToggle"
            text: L10n.string("执行记录")
            focusRadius: 6
            onClicked: section.execution.showLog = !section.execution.showLog
            contentItem: RowLayout {
                spacing: 4
                SystemSymbol {
                    name: section.execution.showLog ? "chevron.down" : "chevron.right"
                    size: 10
                    color: VeskTheme.textSecondary
                }
                VeskText {
                    text: L10n.string("执行记录")
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: VeskTheme.textSecondary
                }
                BusyIndicator {
                    visible: section.execution.isExecuting
                    running: visible
                    implicitWidth: 14
                    implicitHeight: 14
                }
            }
        }
        // The rows are made again with each change of the log (another run, the log folded): in
        // a positioner, not right in this layout, which keeps the rows it lost until its next pass
        // (a width change before that laid out the freed rows).
        Column {
            id: logColumn
            Layout.fillWidth: true
            visible: logRows.count > 0
            spacing: 4
            Repeater {
                id: logRows
                model: section.execution.showLog ? section.execution.steps : []
                delegate: RowLayout {
                    id: logRow
                    required property var modelData
                    width: logColumn.width
                    spacing: 6
                    SystemSymbol {
                        Layout.alignment: Qt.AlignTop
                        name: logRow.modelData.status === "success" ? "checkmark.circle.fill"
                            : logRow.modelData.status === "failed" ? "xmark.circle.fill" : "circle.dotted"
                        size: 11
                        color: logRow.modelData.status === "success" ? VeskTheme.success
                            : logRow.modelData.status === "failed" ? VeskTheme.danger : VeskTheme.accent
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        VeskText {
                            Layout.fillWidth: true
                            text: logRow.modelData.description
                            font.pixelSize: 11
                            color: VeskTheme.textPrimary
                        }
                        VeskText {
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: logRow.modelData.detail
                            font.pixelSize: 10
                            wrapMode: Text.Wrap
                            color: logRow.modelData.status === "failed" ? VeskTheme.danger : VeskTheme.textSecondary
                        }
                    }
                }
            }
        }
    }
}
