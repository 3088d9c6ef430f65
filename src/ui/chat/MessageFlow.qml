import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.qmlmodels
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The conversation's column: the messages, the live turn while a reply runs, the dispatch review
// card while one waits, "回到底部" while the user reads further up, and the composer. It follows
// the newest message until the user scrolls more than 50 points away from the end.
ColumnLayout {
    id: flow
    required property ChatPageModel model
    property alias composer: composer
    spacing: 0

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        ListView {
            id: list
            objectName: "messageList"
            anchors.fill: parent
            clip: true
            spacing: 24
            topMargin: 32
            bottomMargin: 36
            boundsBehavior: Flickable.StopAtBounds
            model: flow.model.messages
            // Bubbles that scroll out wait in a pool and take the next message that scrolls in:
            // scrolling re-binds them instead of making new ones. The user's bubbles and the
            // replies wait in pools of their own, so that a reused bubble keeps its kind: its
            // header, gutter, actions and decorations stay made and only its text is written.
            reuseItems: true
            ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }
            // Set while the view moves itself, so that only the user's own scrolling is measured.
            property bool positioning: false
            readonly property real columnWidth: Math.max(0, Math.min(880, width - 48))

            function toEnd() {
                positioning = true
                positionViewAtEnd()
                positioning = false
            }
            function distanceFromBottom() {
                return contentHeight + originY + bottomMargin - (contentY + height)
            }
            // Only the user's own scrolling (drag, flick, wheel) moves the follow state; content that
            // grows or a view that resizes does not.
            onContentYChanged: if (!positioning && (moving || dragging)) flow.model.updateDistanceFromBottom(distanceFromBottom())
            onMovementEnded: flow.model.updateDistanceFromBottom(distanceFromBottom())
            onContentHeightChanged: if (flow.model.isFollowingLatest) Qt.callLater(toEnd)
            onHeightChanged: {
                if (flow.model.isFollowingLatest)
                    Qt.callLater(toEnd)
                warmUp.restart()
            }
            // A view that changes its size empties its pools.
            onWidthChanged: warmUp.restart()

            readonly property ChatPageModel page: flow.model
            // A delegate of its own file scope: it reaches the list through ListView.view.
            component BubbleRow: Item {
                id: row
                required property var model
                readonly property ListView view: ListView.view
                width: view.width
                implicitHeight: bubble.implicitHeight
                height: implicitHeight
                MessageBubble {
                    id: bubble
                    x: (row.width - row.view.columnWidth) / 2
                    width: row.view.columnWidth
                    message: row.model
                    page: row.view.page
                }
            }
            delegate: DelegateChooser {
                role: "isUser"
                DelegateChoice { roleValue: true; BubbleRow {} }
                DelegateChoice { BubbleRow {} }
            }
            footer: Item {
                width: ListView.view.width
                height: footerColumn.implicitHeight
                ColumnLayout {
                    id: footerColumn
                    x: (parent.width - list.columnWidth) / 2
                    width: list.columnWidth
                    spacing: 0
                    TurnActivityView {
                        id: live
                        objectName: "liveTurn"
                        visible: flow.model.isResponding
                        Layout.fillWidth: true
                        Layout.topMargin: 24
                        statusText: flow.model.statusText
                        steps: flow.model.liveSteps
                        expanded: flow.model.liveStepsExpanded
                        onToggled: (expanded) => flow.model.liveStepsExpanded = expanded
                    }
                    Loader {
                        objectName: "reviewCard"
                        active: flow.model.review.hasReview
                        visible: active
                        Layout.fillWidth: true
                        Layout.topMargin: 24
                        sourceComponent: ReviewCard { review: flow.model.review }
                    }
                }
            }
            Connections {
                target: flow.model
                function onScrollToBottomRequested(target, animated) { Qt.callLater(list.toEnd) }
                function onActiveSessionChanged() { warmUp.restart() }
            }
            Component.onCompleted: {
                Qt.callLater(toEnd)
                warmUp.restart()
            }

            // The pools start empty, and a view that changes its size empties them, so the first
            // steps of a scroll up would make every bubble that comes into sight, several times the
            // cost of reusing one. A moment after a conversation opens or the view is resized, the
            // list makes the bubbles of the screens above (a margin it lays out but never shows)
            // and lets them go again before any frame is drawn: they wait in the pools of their
            // kind, and the reader's first steps reuse them. Nothing on screen moves.
            function warmPools() {
                if (count < 2 || moving || dragging || flicking || height <= 0)
                    return
                displayMarginBeginning = Math.max(1200, 3 * height)
                forceLayout()
                displayMarginBeginning = 0
                forceLayout()
            }
            Timer {
                id: warmUp
                objectName: "poolWarmUp"
                interval: 250
                onTriggered: list.warmPools()
            }
        }

        VeskPressable {
            objectName: "backToBottom"
            visible: flow.model.showsBackToBottom
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: 24
            anchors.bottomMargin: 12
            leftPadding: 12
            rightPadding: 12
            topPadding: 6
            bottomPadding: 6
            text: L10n.string("回到底部")
            onClicked: flow.model.backToBottom()
            contentItem: RowLayout {
                spacing: 5
                SystemSymbol { name: "arrow.down"; size: 11; font.weight: Font.Bold; color: VeskTheme.textPrimary }
                VeskText { text: L10n.string("回到底部"); font.pixelSize: 11; font.weight: Font.Medium; color: VeskTheme.textPrimary }
            }
            background: Rectangle {
                radius: height / 2
                color: VeskTheme.withOpacity(VeskTheme.cardBg, 0.96)
                border.color: VeskTheme.separator
            }
        }
    }

    Composer {
        id: composer
        Layout.fillWidth: true
        Layout.maximumWidth: 880
        Layout.alignment: Qt.AlignHCenter
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.topMargin: 6
        Layout.bottomMargin: 12
        model: flow.model
    }
}
