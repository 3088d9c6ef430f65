import QtQuick
import Vesk.Ui.Kit
import Vesk.Ui.SessionDetail

// The L3 layer of the analysis: stage goals, context links, evidence and the confidence reason.
VeskCard {
    id: card
    required property ReportModel report
    padding: 24

    // Positioners, not layouts: the items wrap to the card's width, and a layout kept the heights
    // they had at the card's first width (headings drawn over items, uneven gaps) until a resize.
    Column {
        id: body
        spacing: 12
        ReportCardHeading {
            width: body.width
            title: "意图与关联洞察"
            stripe: VeskTheme.analysis
        }
        Repeater {
            model: [
                {heading: "阶段目标", icon: "target", items: card.report.l3Goals},
                {heading: "关键前后关联", icon: "link", items: card.report.l3Links},
                {heading: "主要证据", icon: "text.quote", items: card.report.l3Evidence}
            ]
            Column {
                id: group
                required property var modelData
                width: body.width
                visible: modelData.items.length > 0
                spacing: 4
                VeskText {
                    text: L10n.string(group.modelData.heading)
                    font.pixelSize: 11
                    color: VeskTheme.textSecondary
                }
                Repeater {
                    model: group.modelData.items
                    Row {
                        id: item
                        required property string modelData
                        spacing: 6
                        SystemSymbol {
                            id: bullet
                            topPadding: 2
                            name: group.modelData.icon
                            size: 10
                            color: VeskTheme.textSecondary
                        }
                        VeskText {
                            width: group.width - bullet.width - item.spacing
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
            width: body.width
            visible: card.report.l3ConfidenceReason.length > 0
            text: L10n.format("置信说明：%@", [card.report.l3ConfidenceReason])
            font.pixelSize: 11
            color: VeskTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
