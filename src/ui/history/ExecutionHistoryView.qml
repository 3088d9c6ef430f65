import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// The task dispatch history: with no run at all its empty state; otherwise the tabs and runs on
// the left and the selected run's status, times and verification on the right. The delete
// confirmation and any export problem open over it.
Rectangle {
    id: view
    required property var model
    required property var router
    color: VeskTheme.windowBg

    Component.onCompleted: view.model.shown = true
    Component.onDestruction: view.model.shown = false

    ExecutionHistoryEmptyState {
        anchors.fill: parent
        visible: !view.model.hasRuns
        router: view.router
    }

    RowLayout {
        anchors.fill: parent
        visible: view.model.hasRuns
        spacing: 0

        // --- Runs ---
        ColumnLayout {
            Layout.preferredWidth: 392
            Layout.maximumWidth: 392
            Layout.fillHeight: true
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 16
                spacing: 8
                Text { text: L10n.string("任务分派"); font.pixelSize: 16; font.bold: true; color: VeskTheme.textPrimary }
                Item { Layout.fillWidth: true }
                VeskOutlineCapsuleButton {
                    objectName: "exportRuns"
                    text: L10n.string("导出")
                    enabled: view.model.rows.length > 0
                    onClicked: view.model.exportRuns()
                }
            }
            Flow {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                spacing: 4
                Repeater {
                    model: view.model.tabs
                    VeskPressable {
                        id: tab
                        required property var modelData
                        objectName: "runTab:" + modelData.raw
                        text: modelData.title
                        leftPadding: 10; rightPadding: 10; topPadding: 5; bottomPadding: 5
                        onClicked: view.model.selectTab(modelData.raw)
                        background: Rectangle { radius: 8; color: tab.modelData.selected ? VeskTheme.selectedBg : "transparent" }
                        contentItem: RowLayout {
                            spacing: 4
                            Text { text: tab.modelData.title; font.pixelSize: 12; color: tab.modelData.selected ? VeskTheme.textPrimary : VeskTheme.textSecondary }
                            Text {
                                visible: tab.modelData.count > 0
                                text: tab.modelData.count
                                font.pixelSize: 10; font.weight: Font.DemiBold
                                color: tab.modelData.selected ? VeskTheme.accent : VeskTheme.textMuted
                            }
                        }
                    }
                }
            }
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.topMargin: 8
                clip: true
                model: view.model.rows
                delegate: VeskPressable {
                    id: runRow
                    required property var modelData
                    objectName: "run:" + modelData.id
                    width: ListView.view.width
                    text: modelData.headline
                    padding: 12
                    onClicked: view.model.selectRun(modelData.id)
                    background: Rectangle { color: runRow.modelData.selected ? VeskTheme.selectedBg : "transparent" }
                    contentItem: ColumnLayout {
                        spacing: 3
                        Text {
                            Layout.fillWidth: true
                            text: runRow.modelData.headline
                            font.pixelSize: 13; font.weight: Font.DemiBold
                            color: VeskTheme.textPrimary
                            elide: Text.ElideRight
                        }
                        Text {
                            Layout.fillWidth: true
                            text: runRow.modelData.target + " · " + runRow.modelData.status + " · " + runRow.modelData.updated
                            font.pixelSize: 11
                            color: VeskTheme.textSecondary
                            elide: Text.ElideRight
                        }
                    }
                    TapHandler { acceptedButtons: Qt.RightButton; onTapped: runMenu.popup(runRow) }
                    Keys.onMenuPressed: runMenu.popup(runRow)
                    Keys.onDeletePressed: view.model.requestDelete(runRow.modelData.id)
                    Menu {
                        id: runMenu
                        MenuItem {
                            objectName: "markCompleted"
                            visible: !runRow.modelData.completed
                            height: visible ? implicitHeight : 0
                            text: L10n.string("标记为已完成")
                            onTriggered: view.model.markCompleted(runRow.modelData.id)
                        }
                        MenuItem {
                            text: L10n.string("删除 Vesk 记录")
                            onTriggered: view.model.requestDelete(runRow.modelData.id)
                        }
                    }
                }
                Text {
                    anchors.centerIn: parent
                    visible: view.model.rows.length === 0
                    width: parent.width - 40
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: L10n.format("当前「%@」标签下没有记录", [view.model.tabs.filter(t => t.selected).map(t => t.title)[0] || ""])
                    font.pixelSize: 12
                    color: VeskTheme.textMuted
                }
            }
        }
        Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: VeskTheme.separator }

        // --- Selected run ---
        ScrollView {
            id: detailScroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 380
            contentWidth: availableWidth
            ColumnLayout {
                x: 20
                y: 20
                width: detailScroll.availableWidth - 40
                spacing: 12
                visible: view.model.selectedRun.id !== undefined
                Text {
                    objectName: "runHeadline"
                    Layout.fillWidth: true
                    text: view.model.selectedRun.headline || ""
                    font.pixelSize: 17; font.bold: true
                    color: VeskTheme.textPrimary
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: (view.model.selectedRun.status || "") + " · " + (view.model.selectedRun.created || "") + " → " + (view.model.selectedRun.updated || "")
                    font.pixelSize: 12
                    color: VeskTheme.textSecondary
                }
                UICard {
                    Layout.fillWidth: true
                    ColumnLayout {
                        spacing: 8
                        Text { text: L10n.string("将执行什么"); font.pixelSize: 13; font.bold: true; color: VeskTheme.textPrimary }
                        Text {
                            Layout.fillWidth: true
                            text: view.model.selectedRun.riskLine || ""
                            font.pixelSize: 11
                            color: view.model.selectedRun.riskLevel === "high" ? VeskTheme.danger
                                 : view.model.selectedRun.riskLevel === "medium" ? VeskTheme.warning : VeskTheme.success
                            wrapMode: Text.Wrap
                        }
                        Repeater {
                            model: [["交付目标", view.model.selectedRun.deliverable || ""],
                                    ["验收标准", view.model.selectedRun.criteria || ""],
                                    ["预计耗时", view.model.selectedRun.estimate || ""],
                                    ["附带资料", view.model.selectedRun.attached || ""],
                                    ["完整正文预览", view.model.selectedRun.promptLength || ""]]
                            RowLayout {
                                required property var modelData
                                visible: modelData[1] !== ""
                                Layout.fillWidth: true
                                spacing: 10
                                Text {
                                    Layout.preferredWidth: 120
                                    Layout.alignment: Qt.AlignTop
                                    text: L10n.string(parent.modelData[0]) + "："
                                    font.pixelSize: 13; font.weight: Font.DemiBold
                                    color: VeskTheme.textSecondary
                                    elide: Text.ElideRight
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: parent.modelData[1]
                                    font.pixelSize: 13
                                    color: VeskTheme.textPrimary
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Dialog {
        objectName: "runDeleteAlert"
        modal: true
        anchors.centerIn: parent
        width: Math.min(view.width - 80, 420)
        title: L10n.string("删除这条 Vesk 执行记录？")
        visible: view.model.pendingDeleteId !== ""
        onRejected: view.model.cancelDelete()
        Label { width: Math.min(view.width - 120, 380); text: L10n.string("只删除 Vesk 本地记录，不会修改目标工具中的原始会话。"); wrapMode: Text.Wrap }
        footer: DialogButtonBox {
            Button { text: L10n.string("取消"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { objectName: "runDeleteConfirm"; text: L10n.string("删除"); DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: view.model.confirmDelete() }
        }
    }
    Dialog {
        objectName: "runProblemAlert"
        modal: true
        anchors.centerIn: parent
        width: Math.min(view.width - 80, 460)
        visible: view.model.problem !== ""
        onClosed: view.model.dismissProblem()
        Label { width: Math.min(view.width - 120, 420); text: view.model.problem; wrapMode: Text.Wrap }
        footer: DialogButtonBox {
            Button { text: L10n.string("好"); DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
    }
}
