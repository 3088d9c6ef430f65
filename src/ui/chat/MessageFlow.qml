import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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
            // scrolling re-binds them instead of making new ones.
            reuseItems: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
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
            onHeightChanged: if (flow.model.isFollowingLatest) Qt.callLater(toEnd)

            delegate: Item {
                id: row
                required property var model
                width: ListView.view.width
                implicitHeight: bubble.implicitHeight
                height: implicitHeight
                MessageBubble {
                    id: bubble
                    x: (row.width - list.columnWidth) / 2
                    width: list.columnWidth
                    message: row.model
                    page: flow.model
                }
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
            }
            Component.onCompleted: Qt.callLater(toEnd)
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
