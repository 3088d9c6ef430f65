import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.SessionDetail

// One suggestion of the report: its type, title, detail, acceptance line and badges, and at the
// trailing end its three actions while pending, the added badge, or how it was settled.
Rectangle {
    id: row
    required property var line
    required property ReportModel report

    implicitHeight: content.implicitHeight + 16
    radius: 8
    color: row.line.resolved ? VeskTheme.hoverBg : "transparent"
    opacity: row.line.resolved ? 0.5 : 1
    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 8
        spacing: 12

        SystemSymbol {
            Layout.preferredWidth: 24
            Layout.alignment: Qt.AlignVCenter
            name: row.line.symbol
            size: 16
            color: VeskTheme[row.line.symbolColor]
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            VeskText {
                objectName: "suggestionTitle"
                Layout.fillWidth: true
                text: row.line.title
                font.pixelSize: 12
                font.strikeout: row.line.done
                color: VeskTheme.textPrimary
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            VeskText {
                Layout.fillWidth: true
                visible: row.line.detail.length > 0
                text: row.line.detail
                font.pixelSize: 11
                color: VeskTheme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            RowLayout {
                Layout.fillWidth: true
                visible: row.line.deliverable.length > 0
                spacing: 4
                SystemSymbol { name: "checkmark.seal"; size: 10; color: VeskTheme.success }
                VeskText {
                    Layout.fillWidth: true
                    text: L10n.format("完成标准：%@", [row.line.deliverable])
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    color: VeskTheme.success
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
            RowLayout {
                spacing: 8
                Rectangle {
                    visible: row.line.isMeeting
                    implicitWidth: meetingRow.implicitWidth + 12
                    implicitHeight: meetingRow.implicitHeight + 4
                    radius: height / 2
                    color: VeskTheme.withOpacity(VeskTheme.analysis, 0.12)
                    Row {
                        id: meetingRow
                        anchors.centerIn: parent
                        spacing: 3
                        SystemSymbol { name: "person.2"; size: 9; color: VeskTheme.analysis }
                        VeskText {
                            text: L10n.string("会议待办")
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            color: VeskTheme.analysis
                        }
                    }
                }
                Rectangle {
                    objectName: "suggestionConfidence"
                    implicitWidth: confidenceRow.implicitWidth + 12
                    implicitHeight: confidenceRow.implicitHeight + 4
                    radius: height / 2
                    color: VeskTheme.withOpacity(VeskTheme[row.line.confidenceColor], 0.12)
                    Row {
                        id: confidenceRow
                        anchors.centerIn: parent
                        spacing: 3
                        SystemSymbol { name: "waveform.path.ecg"; size: 9; color: VeskTheme[row.line.confidenceColor] }
                        VeskText {
                            text: row.line.confidenceText
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            color: VeskTheme[row.line.confidenceColor]
                        }
                    }
                }
                // The source gives way first (down to nothing) where the row is narrow, so that
                // the badges beside it never push the row's buttons out of the card. Its greatest
                // width is rounded up: the layout rounds a width it may grow to, and a fraction
                // under the text's own cut its last letters.
                VeskText {
                    objectName: "suggestionSource"
                    visible: row.line.source.length > 0
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.min(Math.ceil(implicitWidth), 260)
                    text: row.line.source
                    font.pixelSize: 10
                    color: VeskTheme.textMuted
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }
        }

        // Trailing area.
        Rectangle {
            objectName: "suggestionAdded"
            visible: row.line.trailing === "added"
            implicitWidth: addedRow.implicitWidth + 20
            implicitHeight: addedRow.implicitHeight + 10
            radius: height / 2
            color: VeskTheme.withOpacity(VeskTheme.accent, 0.12)
            Row {
                id: addedRow
                anchors.centerIn: parent
                spacing: 4
                SystemSymbol { name: "checkmark"; size: 11; color: VeskTheme.accent }
                VeskText { text: L10n.string("已加入日程"); font.pixelSize: 11; color: VeskTheme.accent }
            }
        }
        Row {
            visible: row.line.trailing === "pending"
            spacing: 6
            Repeater {
                model: [
                    {key: "plan", symbol: "calendar.badge.plus", label: "日程", tip: "加入今日日程", tint: "accent", fill: 0.1},
                    {key: "done", symbol: "checkmark", label: "完成", tip: "标记为已完成", tint: "success", fill: 0.1},
                    {key: "skip", symbol: "", label: "跳过", tip: "跳过此建议", tint: "textMuted", fill: 0.08}
                ]
                VeskPressable {
                    id: action
                    required property var modelData
                    objectName: "suggestion_" + modelData.key
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 4
                    bottomPadding: 4
                    focusRadius: height / 2
                    text: L10n.string(modelData.label)
                    VeskToolTip {
                        visible: !!parent && parent.hovered
                        text: L10n.string(modelData.tip)
                    }
                    onClicked: {
                        if (modelData.key === "plan") row.report.addToPlan(row.line.id)
                        else if (modelData.key === "done") row.report.complete(row.line.id)
                        else row.report.skip(row.line.id)
                    }
                    background: Rectangle {
                        radius: height / 2
                        color: VeskTheme.withOpacity(VeskTheme[action.modelData.tint], action.modelData.fill)
                    }
                    contentItem: Row {
                        spacing: 4
                        SystemSymbol {
                            visible: action.modelData.symbol.length > 0
                            name: action.modelData.symbol
                            size: 11
                            color: VeskTheme[action.modelData.tint]
                        }
                        VeskText {
                            text: action.text
                            font.pixelSize: 11
                            color: VeskTheme[action.modelData.tint]
                        }
                    }
                }
            }
        }
        VeskText {
            objectName: "suggestionSettled"
            visible: row.line.trailing === "skipped" || row.line.trailing === "inPlan" || row.line.trailing === "completed"
            text: L10n.string(row.line.trailing === "skipped" ? "已跳过" : row.line.trailing === "inPlan" ? "已加入日程" : "已完成")
            font.pixelSize: 11
            color: row.line.trailing === "skipped" ? VeskTheme.textMuted : VeskTheme.accent
        }
    }
}
