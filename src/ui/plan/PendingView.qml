import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The pending tab: the accept and dispatch notices, then the empty state or the count and the
// list of suggestion cards with their task-group headers. Rows are made as they scroll into view.
Rectangle {
    id: pane
    required property PlanHomeModel model
    readonly property real columnWidth: Math.max(width - 48, 0)
    color: VeskTheme.windowBg

    ListView {
        id: list
        objectName: "pendingList"
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        topMargin: 24
        bottomMargin: 24
        spacing: 14
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 400
        model: pane.model.pendingBadge > 0 ? pane.model.pendingList : null
        ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }
        // Tab through the cards' buttons scrolls each one into view.
        VeskFocusInView {}
        // A card that goes at the end leaves the cards above where they are.
        VeskKeepRowsInPlace {}

        header: Column {
            width: list.width
            spacing: 16
            bottomPadding: 16
            AcceptNoticeBanner {
                width: parent.width
                model: pane.model
            }
            NoticeLine {
                objectName: "dispatchNotice"
                width: parent.width
                text: pane.model.dispatchNoticeText
                isError: pane.model.dispatchNoticeIsError
                dismissAction: function() { pane.model.dismissDispatchNotice() }
            }
            NoticeLine {
                width: parent.width
                text: pane.model.saveError
            }
            RowLayout {
                visible: pane.model.pendingBadge > 0
                width: parent.width
                SectionTitle {
                    Layout.fillWidth: true
                    title: "待确认候选"
                }
                Rectangle {
                    objectName: "pendingCountPill"
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: pill.implicitWidth + 16
                    implicitHeight: pill.implicitHeight + 6
                    radius: height / 2
                    color: VeskTheme.withOpacity(VeskTheme.warning, 0.14)
                    VeskText {
                        id: pill
                        anchors.centerIn: parent
                        text: L10n.format("%lld 项待决定", [pane.model.pendingBadge])
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: VeskTheme.warning
                    }
                }
            }
            Item {
                visible: pane.model.pendingBadge === 0
                width: parent.width
                implicitHeight: empty.implicitHeight + 136
                ColumnLayout {
                    id: empty
                    objectName: "pendingEmpty"
                    anchors.centerIn: parent
                    width: Math.min(420, parent.width)
                    spacing: 10
                    SystemSymbol {
                        Layout.alignment: Qt.AlignHCenter
                        name: "sparkles"
                        size: 36
                        color: VeskTheme.withOpacity(VeskTheme.accent, 0.6)
                    }
                    VeskText {
                        Layout.alignment: Qt.AlignHCenter
                        text: L10n.string("暂无待确认任务")
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: VeskTheme.textPrimary
                    }
                    VeskText {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        lineHeight: 1.2
                        text: L10n.string("Vesk 在后台观察工作或与你对话时，会自动提炼出待办建议，并在此处供你决定。")
                        font.pixelSize: 14
                        color: VeskTheme.textMuted
                    }
                }
            }
        }

        delegate: Loader {
            id: entry
            required property string kind
            required property string key
            required property var card
            required property string groupTitle
            required property string groupCountText
            required property bool collapsed
            width: list.width
            sourceComponent: kind === "header" ? headerComponent : cardComponent

            Component {
                id: headerComponent
                PendingGroupHeader {
                    groupId: entry.key
                    title: entry.groupTitle
                    countText: entry.groupCountText
                    collapsed: entry.collapsed
                    onToggled: pane.model.togglePendingGroup(entry.key)
                }
            }
            Component {
                id: cardComponent
                CandidateCard {
                    card: entry.card
                    model: pane.model
                }
            }
        }
    }
}
