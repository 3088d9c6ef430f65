import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.SessionDetail

// The L3 layer of the analysis: stage goals, context links, evidence and the confidence reason.
VeskCard {
    id: card
    required property ReportModel report
    padding: 24

    ColumnLayout {
        spacing: 12
        ReportCardHeading {
            Layout.fillWidth: true
            title: "意图与关联洞察"
            stripe: VeskTheme.analysis
        }
        Repeater {
            model: [
                {heading: "阶段目标", icon: "target", items: card.report.l3Goals},
                {heading: "关键前后关联", icon: "link", items: card.report.l3Links},
                {heading: "主要证据", icon: "text.quote", items: card.report.l3Evidence}
            ]
            ColumnLayout {
                id: group
                required property var modelData
                Layout.fillWidth: true
                visible: modelData.items.length > 0
                spacing: 4
                VeskText {
                    text: L10n.string(group.modelData.heading)
                    font.pixelSize: 11
                    color: VeskTheme.textSecondary
                }
                Repeater {
                    model: group.modelData.items
                    RowLayout {
                        id: item
                        required property string modelData
                        Layout.fillWidth: true
                        spacing: 6
                        SystemSymbol {
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 2
                            name: group.modelData.icon
                            size: 10
                            color: VeskTheme.textSecondary
                        }
                        VeskText {
                            Layout.fillWidth: true
                            text: item.modelData
                            font.pixelSize: 11
                            color: VeskTheme.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
        VeskText {
            Layout.fillWidth: true
            visible: card.report.l3ConfidenceReason.length > 0
            text: L10n.format("置信说明：%@", [card.report.l3ConfidenceReason])
            font.pixelSize: 11
            color: VeskTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
