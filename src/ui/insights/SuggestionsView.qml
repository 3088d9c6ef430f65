import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Insights

// The "智能建议" sub-module: the header with its counters, the topic tabs, the featured card and
// the grid of the tab's other cards, and the statistics of recent recordings.
Rectangle {
    id: suggestions
    property InsightsPageModel model

    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Qt.tint(VeskTheme.windowBg, VeskTheme.withOpacity(VeskTheme.accent, 0.06)) }
        GradientStop { position: 0.5; color: Qt.tint(VeskTheme.windowBg, VeskTheme.withOpacity(VeskTheme.analysis, 0.05)) }
        GradientStop { position: 1; color: VeskTheme.windowBg }
    }

    // One counter of the header.
    component Metric: Rectangle {
        id: metric
        property string title
        property int value
        property string icon
        implicitWidth: metricRow.implicitWidth + 20
        implicitHeight: metricRow.implicitHeight + 16
        width: implicitWidth
        height: implicitHeight
        radius: 12
        color: VeskTheme.withOpacity(VeskTheme.accent, 0.08)
        // Positioners, not layouts: the counters change with every card read and every recording,
        // and a layout polished after such a change could reach a replaced item (the crash the
        // recording figures had).
        Row {
            id: metricRow
            anchors.centerIn: parent
            spacing: 10
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 28
                radius: 8
                color: VeskTheme.withOpacity(VeskTheme.accent, 0.12)
                SystemSymbol {
                    anchors.centerIn: parent
                    name: metric.icon
                    size: 13
                    color: VeskTheme.accent
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0
                VeskText {
                    text: String(metric.value)
                    font.pixelSize: 18
                    font.bold: true
                    color: VeskTheme.textPrimary
                }
                VeskText {
                    text: L10n.string(metric.title)
                    font.pixelSize: 10
                    color: VeskTheme.textSecondary
                }
            }
        }
    }

    // The cells that came on screen in this frame, handed to the model together: the cards they
    // mark read are written once, not once each.
    property var shownCells: []
    function reportShownCells() {
        const cells = shownCells
        shownCells = []
        suggestions.model.cellsShown(cells)
    }

    // A cell is seen when the whole of it is in the visible area (or it fills that area).
    function cellInView(cell) {
        const view = scroller.contentItem
        if (!cell.visible || cell.height <= 0)
            return false
        const top = cell.mapToItem(view, 0, 0).y
        const bottom = top + cell.height
        return (top >= -0.5 && bottom <= view.height + 0.5) || (top <= 0 && bottom >= view.height)
    }
    // Judged after the frame's layouts have run (the window's afterAnimating follows its polish):
    // a cell just made still sits where the grid has not put it yet, all of them at the grid's
    // top, and would count as seen there. Each time a cell comes into view it is reported.
    function reportCellsInView() {
        const grid = gridLoader.item
        if (!grid)
            return
        let added = false
        for (let i = 0; i < grid.children.length; ++i) {
            const cell = grid.children[i]
            if (cell.cardId === undefined)
                continue
            const inView = cellInView(cell)
            if (inView && !cell.inView) {
                shownCells.push({id: cell.cardId, wasRead: cell.wasRead, isLocked: cell.card.isLocked})
                added = true
            }
            cell.inView = inView
        }
        if (added)
            Qt.callLater(reportShownCells)
    }
    Connections {
        target: suggestions.Window.window
        enabled: suggestions.visible && gridLoader.item !== null
        function onAfterAnimating() { suggestions.reportCellsInView() }
    }

    VeskScrollView {
        id: scroller
        objectName: "suggestionsScroller"
        anchors.fill: parent
        contentWidth: availableWidth
        // Said outright: with the keeper below, the column is no longer the view's only child.
        contentHeight: column.implicitHeight
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        // The last card dismissed, scrolled to the end, moves none of the cards above.
        VeskKeepRowsInPlace {}

        ColumnLayout {
            id: column
            x: Math.max(24, (scroller.availableWidth - width) / 2)
            width: Math.min(1280, scroller.availableWidth - 48)
            spacing: 20

            Item { implicitHeight: 4 }

            // A failed write of the cards' marks: they stay as shown, but would not survive a restart.
            Rectangle {
                objectName: "insightsSaveError"
                Layout.fillWidth: true
                visible: suggestions.model.saveError !== ""
                implicitWidth: visible ? Math.ceil(saveErrorText.implicitWidth) + 20 : 0
                implicitHeight: visible ? saveErrorText.implicitHeight + 16 : 0
                radius: 8
                color: VeskTheme.withOpacity(VeskTheme.danger, 0.08)
                Accessible.role: Accessible.AlertMessage
                Accessible.name: suggestions.model.saveError
                VeskText {
                    id: saveErrorText
                    x: 10
                    y: 8
                    width: parent.width - 20
                    text: suggestions.model.saveError
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: VeskTheme.danger
                }
            }

            // --- hero header ---
            Rectangle {
                objectName: "insightsHero"
                Layout.fillWidth: true
                implicitHeight: header.implicitHeight + 40
                radius: 18
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Qt.tint(VeskTheme.cardBg, VeskTheme.withOpacity(VeskTheme.accent, 0.25)) }
                    GradientStop { position: 0.5; color: Qt.tint(VeskTheme.cardBg, VeskTheme.withOpacity(VeskTheme.highlight, 0.17)) }
                    GradientStop { position: 1; color: VeskTheme.withOpacity(VeskTheme.cardBg, 0.92) }
                }
                border.width: 1
                border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.22)
                Accessible.role: Accessible.Grouping
                Accessible.name: L10n.string("智能建议")

                ColumnLayout {
                    id: header
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 16
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        // Takes what the pill leaves; the line under the title wraps on a narrow page.
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            VeskText {
                                text: L10n.string("智能建议")
                                font.pixelSize: 28
                                font.bold: true
                                color: VeskTheme.textPrimary
                            }
                            VeskText {
                                Layout.fillWidth: true
                                text: L10n.string("基于你的工作模式生成的洞察与优化建议")
                                font.pixelSize: 13
                                color: VeskTheme.textSecondary
                                wrapMode: Text.Wrap
                            }
                        }
                        ContextPill {
                            Layout.alignment: Qt.AlignTop
                            icon: "brain.head.profile"
                            text: "AI 洞察中心"
                        }
                    }
                    Row {
                        objectName: "heroCounters"
                        spacing: 12
                        Metric { title: "活跃洞察"; value: suggestions.model.totalActiveCount; icon: "lightbulb.max" }
                        Metric { title: "已读建议"; value: suggestions.model.readCount; icon: "checkmark.circle" }
                        Metric { title: "录制会话"; value: suggestions.model.sessionCount; icon: "video" }
                    }
                }
            }

            // --- topic tabs ---
            // One line of tabs while they fit the page; where it is narrower they go on to a second.
            Rectangle {
                objectName: "topicTabs"
                implicitWidth: tabRow.implicitWidth + 8
                implicitHeight: tabRow.implicitHeight + 8
                radius: Math.min(height / 2, 19)
                color: VeskTheme.cardBg
                Flow {
                    id: tabRow
                    x: 4
                    y: 4
                    width: column.width - 8
                    spacing: 4
                    Repeater {
                        model: suggestions.model.tabs
                        delegate: VeskSegment {
                            id: tabButton
                            required property var modelData
                            readonly property bool active: suggestions.model.activeTab === modelData.value
                            objectName: "topicTab:" + modelData.value
                            selected: active
                            text: modelData.label
                            implicitWidth: tabLabel.implicitWidth + 28
                            implicitHeight: 30
                            background: Rectangle {
                                radius: height / 2
                                color: tabButton.active ? VeskTheme.withOpacity(VeskTheme.accent, 0.18) : VeskTheme.cardBg
                                Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                            }
                            contentItem: Item {
                                RowLayout {
                                    id: tabLabel
                                    anchors.centerIn: parent
                                    spacing: 6
                                    SystemSymbol {
                                        name: tabButton.modelData.icon
                                        size: 12
                                        color: tabButton.active ? VeskTheme.textPrimary : VeskTheme.textSecondary
                                    }
                                    VeskText {
                                        text: tabButton.modelData.label
                                        font.pixelSize: 13
                                        font.weight: tabButton.active ? Font.DemiBold : Font.Normal
                                        color: tabButton.active ? VeskTheme.textPrimary : VeskTheme.textSecondary
                                    }
                                }
                            }
                            onClicked: suggestions.model.selectTab(modelData.value)
                        }
                    }
                }
            }

            // --- cards ---
            Loader {
                Layout.fillWidth: true
                active: suggestions.model.isEmpty
                visible: active
                sourceComponent: EmptyStateView {
                    icon: "lightbulb"
                    title: "暂无洞察"
                    subtitle: "完成更多录制和分析后，Vesk 会自动生成工作建议"
                }
            }
            FeaturedInsightCard {
                Layout.fillWidth: true
                visible: suggestions.model.hasFeaturedCard
                insight: suggestions.model.featuredCard
                onMarkReadRequested: suggestions.model.markRead(insight.id)
            }
            // The grid and the statistics start below the first screen of a window of the usual
            // size: they are made after the page's first frame, while the page fades in, so the
            // switch to the page does not wait for them.
            Loader {
                id: gridLoader
                Layout.fillWidth: true
                visible: !suggestions.model.isEmpty
                asynchronous: true
                // Columns of equal width, at least 280 each, as many as fit. A positioner, not a
                // layout: a dismissed card's cell is freed, and a Qt Quick layout keeps the cells
                // it lost until its next pass, so a resize before it laid out the freed cell.
                sourceComponent: Grid {
                    id: grid
                    readonly property real cellWidth: (width - (columns - 1) * columnSpacing) / columns
                    columns: Math.max(1, Math.floor((column.width + columnSpacing) / (280 + columnSpacing)))
                    columnSpacing: 14
                    rowSpacing: 14
                    Repeater {
                        model: suggestions.model.gridModel
                        delegate: InsightCardView {
                            id: cell
                            required property var card
                            required property string cardId
                            objectName: "insightCard:" + cardId
                            // As the card was when the cell was built: a cell marks only an unread card read.
                            readonly property bool wasRead: card.isRead
                            // Whether the cell was wholly in view at the last frame.
                            property bool inView: false
                            width: grid.cellWidth
                            insight: card
                            canDismiss: !card.isLocked
                            onDismissRequested: suggestions.model.dismiss(cardId)
                        }
                    }
                }
            }

            // --- statistics ---
            Loader {
                Layout.fillWidth: true
                active: suggestions.model.showsStatistics
                visible: active
                asynchronous: true
                sourceComponent: VeskCard {
                    padding: 16
                    // The chart beside the figures where it has room for every bar's time (a
                    // narrow page, long English labels), else under them; never wider than 300.
                    GridLayout {
                        id: statsRow
                        readonly property real chartLeast: Math.min(300, chart.bars.length * 34)
                        readonly property bool chartBeside: width >= figures.implicitWidth + 2 * columnSpacing + 20 + chartLeast
                        columns: chartBeside ? 3 : 1
                        columnSpacing: 16
                        rowSpacing: 12
                        // Positioners, not layouts, around the figures: the list is replaced whenever a
                        // recording ends, and Qt's layouts could still reach a replaced figure when they
                        // were next polished (a crash as a recording stopped with this page open).
                        Row {
                            id: figures
                            Layout.alignment: Qt.AlignTop
                            spacing: 24
                            Repeater {
                                model: suggestions.model.statistics
                                delegate: Column {
                                    required property var modelData
                                    spacing: 2
                                    VeskText {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        text: modelData.value
                                        font.pixelSize: 22
                                        font.bold: true
                                        color: modelData.color
                                    }
                                    VeskText {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        text: modelData.label
                                        font.pixelSize: 10
                                        color: VeskTheme.textSecondary
                                    }
                                }
                            }
                        }
                        Item { visible: statsRow.chartBeside; Layout.fillWidth: true; Layout.minimumWidth: 20 }
                        RecentRecordingsChart {
                            id: chart
                            visible: suggestions.model.showsChart
                            Layout.fillWidth: true
                            Layout.maximumWidth: 300
                            Layout.preferredWidth: 300
                            Layout.preferredHeight: 72
                            bars: suggestions.model.chartBars
                            maxMinutes: suggestions.model.chartMaxMinutes
                        }
                    }
                }
            }
            Item { implicitHeight: 16 }
        }
    }
}
