import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// What the task dispatch history shows while no run has been handed to an agent tool: what it will
// record, the three steps of one dispatch (each leading to the page where it happens) and a way
// to the home page. The steps stand side by side where they fit, else two to a row; the whole
// scrolls where the window is too low for it.
Rectangle {
    id: empty
    required property var router
    color: VeskTheme.windowBg

    component StepCard: VeskPressable {
        id: card
        property int index
        property string symbol
        property string title
        property string detail
        property int destination
        implicitWidth: 170
        focusRadius: 12
        text: L10n.string(title)
        padding: 12
        onClicked: empty.router.navigate(card.destination)
        background: Rectangle {
            radius: 12
            color: VeskTheme.cardBg
            border.width: 1
            border.color: VeskTheme.separator
        }
        contentItem: ColumnLayout {
            spacing: 8
            RowLayout {
                spacing: 6
                Rectangle {
                    implicitWidth: 18; implicitHeight: 18; radius: 9
                    color: VeskTheme.accent
                    VeskText { anchors.centerIn: parent; text: card.index; font.pixelSize: 11; font.bold: true; color: VeskTheme.onAccent }
                }
                SystemSymbol { name: card.symbol; size: 12; color: VeskTheme.accent }
            }
            VeskText {
                Layout.preferredWidth: 146
                text: L10n.string(card.title)
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
                wrapMode: Text.Wrap
            }
            VeskText {
                Layout.preferredWidth: 146
                text: L10n.string(card.detail)
                font.pixelSize: 10
                color: VeskTheme.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        clip: true
        ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: content
            x: (parent.width - width) / 2
            y: Math.max(24, (empty.height - implicitHeight) / 2)
            width: Math.min(empty.width - 48, 560)
            spacing: 20
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                SystemSymbol { Layout.alignment: Qt.AlignHCenter; name: "arrow.up.right.square"; size: 34; color: VeskTheme.accent }
                VeskText {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: content.width
                    text: L10n.string("这里会留下你分发出去的每一次执行")
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.family: "serif"
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                VeskText {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: Math.min(460, content.width)
                    text: L10n.string("每次你确认把任务派发给外部工具，这里就会留下一条记录：分发了什么、谁执行的、从什么时候到什么时候、执行到哪一步、结果如何，以及你分发前核对过的内容。没有记录时，链路照样完整——下面三步就是它的一生。")
                    font.pixelSize: 13
                    color: VeskTheme.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }
            GridLayout {
                Layout.alignment: Qt.AlignHCenter
                columns: Math.max(1, Math.min(3, Math.floor((content.width + columnSpacing) / (170 + columnSpacing))))
                columnSpacing: 12
                rowSpacing: 12
                StepCard {
                    objectName: "step:1"
                    Layout.fillHeight: true
                    index: 1; symbol: "mic"; title: "说出目标"; destination: 0
                    detail: "在首页把你要做的事说出来，Vesk 梳理成待确认草案。"
                }
                StepCard {
                    objectName: "step:2"
                    Layout.fillHeight: true
                    index: 2; symbol: "paperplane"; title: "确认后分发"; destination: 2
                    detail: "在任务页行内确认，核对将执行什么与风险，再分发。"
                }
                StepCard {
                    objectName: "step:3"
                    Layout.fillHeight: true
                    index: 3; symbol: "checkmark.circle"; title: "回来看结果"; destination: 8
                    detail: "执行中可暂停 / 停止，结束后在历史的任务分派看结果、重试或撤销。"
                }
            }
            VeskGoldCapsuleButton {
                objectName: "goHome"
                Layout.alignment: Qt.AlignHCenter
                text: L10n.string("去首页说出目标")
                onClicked: empty.router.navigate(0)
            }
        }
    }
}
