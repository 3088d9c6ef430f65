import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The conversation's pending tasks beside the messages: the rows, or what to do without any, and
// the footer with the selection's count, "加入日历", "核对并派发" and, without a tool, "去连接".
Rectangle {
    id: panel
    required property ChatPageModel model
    readonly property ChatTaskPanelModel tasks: model.taskPanel
    color: VeskTheme.sidebarBg

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 6
            VeskText { text: L10n.string("待处理任务"); font.pixelSize: 13; font.weight: Font.DemiBold; color: VeskTheme.textPrimary }
            VeskText {
                visible: panel.tasks.itemCount > 0
                text: L10n.format("%lld 项", [panel.tasks.itemCount])
                font.pixelSize: 11
                color: VeskTheme.textSecondary
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "collapsePanel"
                Accessible.name: L10n.string("收起待处理任务")
                VeskToolTip {
                    visible: !!parent && parent.hovered
                    text: L10n.string("收起待处理任务")
                }
                contentItem: SystemSymbol { name: "sidebar.trailing"; size: 12; color: VeskTheme.textMuted }
                background: Item {}
                onClicked: panel.model.isTaskPanelVisible = false
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: VeskTheme.separator }

        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The rows wrap to the panel's width as it changes (without it the content keeps the
            // width of the panel's first layout and runs past a narrower panel).
            contentWidth: width
            contentHeight: list.implicitHeight + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }
            ColumnLayout {
                id: list
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 12
                // A row stays while its task does, changed in place by a tick or an edit, so the control
                // of it that has the keyboard focus keeps it. The rows of tasks added or taken away are
                // made or freed: in a positioner, not right in this layout, which keeps the rows it lost
                // until its next pass (a width change before that laid out the freed rows).
                Column {
                    id: taskColumn
                    visible: panel.tasks.rowList.count > 0
                    Layout.fillWidth: true
                    spacing: 12
                    Repeater {
                        model: panel.tasks.rowList
                        TaskRow {
                            required property var modelData
                            width: list.width
                            row: modelData
                            tasks: panel.tasks
                        }
                    }
                }
                ColumnLayout {
                    objectName: "panelEmpty"
                    visible: panel.tasks.itemCount === 0
                    Layout.fillWidth: true
                    spacing: 8
                    VeskText {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: L10n.string("这段对话没有待处理任务。可以继续提问；已安排的任务在「任务」和「日历」中。")
                        font.pixelSize: 11
                        color: VeskTheme.textMuted
                    }
                    RowLayout {
                        spacing: 12
                        VeskMutedTextButton { text: L10n.string("查看任务"); onClicked: panel.tasks.showTasks() }
                        VeskMutedTextButton { text: L10n.string("查看日历"); onClicked: panel.tasks.showCalendar() }
                    }
                }
            }
        }

        Rectangle { visible: panel.tasks.itemCount > 0; Layout.fillWidth: true; implicitHeight: 1; color: VeskTheme.separator }
        ColumnLayout {
            objectName: "panelFooter"
            visible: panel.tasks.itemCount > 0
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            VeskText {
                text: L10n.format("已选 %lld 项 · 只处理选中任务", [panel.tasks.selectedCount])
                font.pixelSize: 10
                color: VeskTheme.textMuted
            }
            // The two buttons wrap onto two lines where the panel is too narrow for both.
            Flow {
                Layout.fillWidth: true
                spacing: 8
                VeskOutlineCapsuleButton {
                    objectName: "addToCalendar"
                    compact: true
                    text: L10n.string("加入日历")
                    enabled: panel.tasks.canAddToCalendar
                    opacity: enabled ? 1 : 0.45
                    onClicked: panel.tasks.addSelectedToCalendar()
                }
                VeskGoldCapsuleButton {
                    objectName: "reviewDispatch"
                    compact: true
                    text: L10n.string("核对并派发")
                    enabled: panel.tasks.canDispatch
                    opacity: enabled ? 1 : 0.45
                    onClicked: panel.tasks.prepareDispatch()
                }
            }
            RowLayout {
                visible: !panel.tasks.hasAgentTargets
                spacing: 6
                VeskText { text: L10n.string("尚未检测到执行 Agent"); font.pixelSize: 10; color: VeskTheme.textMuted }
                VeskMutedTextButton { text: L10n.string("去连接"); onClicked: panel.tasks.connectTools() }
            }
        }
    }
}
