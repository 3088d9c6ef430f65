import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The thin bar over the conversation: the assistant's chip (thinking while a reply runs), today's
// counts, "返回今日" and the switch of the task panel.
Rectangle {
    id: bar
    required property ChatPageModel model
    implicitHeight: row.implicitHeight + 14
    color: VeskTheme.withOpacity(VeskTheme.hoverBg, 0.75)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 10
        AgentAvatar { mode: "chip"; isThinking: bar.model.isResponding }
        VeskText {
            objectName: "summaryLine"
            Layout.fillWidth: true
            Layout.minimumWidth: 8
            text: bar.model.summaryText
            font.pixelSize: 12
            font.weight: Font.Medium
            color: VeskTheme.textSecondary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        VeskPressable {
            objectName: "backToToday"
            leftPadding: 8
            rightPadding: 8
            topPadding: 3.5
            bottomPadding: 3.5
            text: L10n.string("返回今日")
            onClicked: bar.model.backToToday()
            contentItem: RowLayout {
                spacing: 4
                SystemSymbol { name: "sun.max"; size: 10.5; font.weight: Font.DemiBold; color: VeskTheme.accent }
                VeskText { text: L10n.string("返回今日"); font.pixelSize: 12; font.weight: Font.DemiBold; color: VeskTheme.accent }
            }
            background: Rectangle { radius: height / 2; color: VeskTheme.withOpacity(VeskTheme.accent, 0.1) }
        }
        Rectangle { implicitWidth: 1; implicitHeight: 12; Layout.leftMargin: 2; Layout.rightMargin: 2; color: VeskTheme.separator }
        VeskPressable {
            objectName: "panelSwitch"
            readonly property bool shown: bar.model.isTaskPanelVisible
            readonly property int count: bar.model.taskPanel.itemCount
            leftPadding: 8
            rightPadding: 8
            topPadding: 3.5
            bottomPadding: 3.5
            text: shown ? L10n.string("收起待处理任务") : L10n.format("待处理任务%@", [count > 0 ? " (" + count + ")" : ""])
            VeskToolTip {
                visible: !!parent && parent.hovered
                text: L10n.string(!!parent && parent.shown ? "收起右侧待处理任务面板" : "展开右侧待处理任务面板")
            }
            onClicked: bar.model.isTaskPanelVisible = !shown
            contentItem: RowLayout {
                spacing: 5
                SystemSymbol { name: parent.parent.shown ? "sidebar.right" : "sidebar.trailing"; size: 11
                               color: parent.parent.shown ? VeskTheme.textSecondary : VeskTheme.accent }
                VeskText { text: parent.parent.text; font.pixelSize: 12; font.weight: Font.Medium
                       color: parent.parent.shown ? VeskTheme.textSecondary : VeskTheme.accent }
            }
            background: Rectangle {
                radius: height / 2
                color: parent.shown ? "transparent" : VeskTheme.withOpacity(VeskTheme.accent, 0.1)
            }
        }
    }
}
