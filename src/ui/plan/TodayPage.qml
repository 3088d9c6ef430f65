import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The today page: the greeting with the date and the day's question, the conversation starter with
// its prompt cards, the observation block, the last accept notice and, when the plan could not be
// saved, why. One scrolling column, its blocks at most 680 wide and centred.
Item {
    id: page
    required property PlanHomeModel model
    implicitWidth: 320

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: VeskTheme.withOpacity(VeskTheme.accent, 0.05) }
            GradientStop { position: 0.5; color: VeskTheme.withOpacity(VeskTheme.analysis, 0.03) }
            GradientStop { position: 1.0; color: VeskTheme.windowBg }
        }
    }

    Flickable {
        id: scroller
        objectName: "todayScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            readonly property real blockWidth: Math.min(680, width)
            x: 24
            width: scroller.width - 48
            spacing: 24

            // Hero header.
            Column {
                objectName: "todayHeader"
                width: column.width
                topPadding: 16
                spacing: 10
                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 56
                    height: 56
                    Rectangle {
                        anchors.fill: parent
                        radius: 28
                        color: VeskTheme.withOpacity(VeskTheme.accent, 0.12)
                    }
                    VeskBrandMark {
                        anchors.centerIn: parent
                        width: 32
                    }
                }
                VeskText {
                    objectName: "todayDate"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: page.model.dateString
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: VeskTheme.textMuted
                }
                VeskText {
                    objectName: "todayHeadline"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: page.model.headline
                    font.pixelSize: 26
                    font.bold: true
                    font.family: "serif"
                    color: VeskTheme.textPrimary
                    Accessible.role: Accessible.Heading
                }
                VeskText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(520, parent.width)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: L10n.string("说一句刚做完的事或今天的目标，Vesk 会拆成草案给你确认；也可以让它观察几分钟，自动找出 1–3 个能交给 AI 的下一步。")
                    font.pixelSize: 13
                    color: VeskTheme.textSecondary
                }
            }

            ConversationStarter {
                objectName: "conversationGroup"
                visible: page.model.hasConversations
                anchors.horizontalCenter: parent.horizontalCenter
                width: column.blockWidth
                model: page.model
            }
            ObservationBlock {
                anchors.horizontalCenter: parent.horizontalCenter
                width: column.blockWidth
                model: page.model
            }
            AcceptNoticeBanner {
                anchors.horizontalCenter: parent.horizontalCenter
                width: column.blockWidth
                model: page.model
            }
            Loader {
                anchors.horizontalCenter: parent.horizontalCenter
                width: column.blockWidth
                active: page.model.automationPanel !== null
                visible: active && item && item.visible
                sourceComponent: AgentExecutionPanel { panel: page.model.automationPanel }
            }
            NoticeLine {
                anchors.horizontalCenter: parent.horizontalCenter
                width: column.blockWidth
                objectName: "saveError"
                text: page.model.saveError
            }
        }
    }
}
