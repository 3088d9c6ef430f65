import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Settings

// The skills page of the settings: the installed skills, the rejected folders, the selected
// skill's versions with their diffs and rollback, and the message of the last action.
SettingsScrollPage {
    id: page
    required property var model

    Component.onCompleted: page.model.reload()

    SettingsPageHeader {
        width: page.columnWidth
        title: "技能"
        subtitle: "Vesk 处理特定工作时遵循的操作手册。Vesk 只能根据你的反馈修补已有技能，不能自行新建；每次修补都会自动归档历史版本，随时可对比差异或一键回滚。"
    }
    Rectangle {
        visible: !page.model.available
        width: page.columnWidth
        implicitHeight: 64
        radius: 16
        color: VeskTheme.cardBg
        RowLayout {
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            SystemSymbol { name: "folder.badge.questionmark"; size: 14; color: VeskTheme.textMuted }
            VeskText { text: L10n.string("技能目录暂不可用。"); font.pixelSize: 13; color: VeskTheme.textMuted }
        }
    }
    SettingsSectionCard {
        visible: page.model.available
        width: page.columnWidth
        spacing: 12
        CardTitleRow {
            width: parent.width
            icon: "sparkles.rectangle.stack"
            title: "已安装的技能"
            subtitle: "点击任一技能查看其修补历史与版本差异"
        }
        Column {
            visible: page.model.skills.length === 0
            width: parent.width
            spacing: 4
            RowLayout {
                spacing: 8
                SystemSymbol { name: "tray"; size: 14; color: VeskTheme.textSecondary }
                VeskText { text: L10n.string("当前还没有安装任何技能"); font.pixelSize: 13; color: VeskTheme.textSecondary }
            }
            VeskText {
                width: parent.width
                text: L10n.string("你可以在本地技能目录中放入 SKILL.md 文件，然后在对话里通过 /技能名 调用或让 Vesk 修补。")
                font.pixelSize: 12
                color: VeskTheme.textMuted
                wrapMode: Text.Wrap
            }
        }
        Repeater {
            model: page.model.skills
            delegate: VeskPressable {
                id: skillRow
                required property var modelData
                objectName: "skillRow"
                width: page.columnWidth - 40
                Accessible.name: L10n.format("技能 %@：%@", [modelData.name, modelData.description])
                Accessible.description: L10n.string("查看版本历史")
                onClicked: page.model.select(modelData.name)
                padding: 10
                contentItem: RowLayout {
                    spacing: 10
                    Rectangle {
                        implicitWidth: 30
                        implicitHeight: 30
                        radius: 7
                        color: skillRow.modelData.selected ? VeskTheme.withOpacity(VeskTheme.accent, 0.18) : VeskTheme.cardBg
                        SystemSymbol { anchors.centerIn: parent; name: "terminal"; size: 13; color: skillRow.modelData.selected ? VeskTheme.accent : VeskTheme.textMuted }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        RowLayout {
                            spacing: 6
                            VeskText { text: "/" + skillRow.modelData.name; font.pixelSize: 13; font.weight: Font.DemiBold; color: VeskTheme.textPrimary }
                            VeskBadge { visible: skillRow.modelData.selected; text: L10n.string("当前选中") }
                        }
                        VeskText {
                            objectName: "skillDescription"
                            Layout.fillWidth: true
                            text: skillRow.modelData.description
                            font.pixelSize: 12
                            color: VeskTheme.textSecondary
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                    SystemSymbol {
                        name: skillRow.modelData.selected ? "chevron.down.circle.fill" : "chevron.right"
                        size: 12
                        color: skillRow.modelData.selected ? VeskTheme.accent : VeskTheme.textMuted
                    }
                }
                background: Rectangle {
                    radius: 10
                    color: skillRow.modelData.selected ? VeskTheme.withOpacity(VeskTheme.accent, 0.08) : VeskTheme.windowBg
                    border.width: 1
                    border.color: skillRow.modelData.selected ? VeskTheme.withOpacity(VeskTheme.accent, 0.4) : VeskTheme.separator
                }
            }
        }
    }
    Rectangle {
        visible: page.model.available && page.model.issues.length > 0
        width: page.columnWidth
        implicitHeight: issueColumn.implicitHeight + 28
        radius: 12
        color: VeskTheme.withOpacity(VeskTheme.warning, 0.08)
        border.width: 1
        border.color: VeskTheme.withOpacity(VeskTheme.warning, 0.35)
        Column {
            id: issueColumn
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 6
            RowLayout {
                spacing: 6
                SystemSymbol { name: "exclamationmark.triangle.fill"; size: 13; color: VeskTheme.warning }
                VeskText { text: L10n.format("有 %lld 个技能格式不合规范，已跳过加载", [page.model.issues.length]); font.pixelSize: 13; color: VeskTheme.warning }
            }
            Repeater {
                model: page.model.issues
                delegate: VeskText { required property string modelData; width: issueColumn.width; text: modelData; font.pixelSize: 12; color: VeskTheme.textSecondary; wrapMode: Text.Wrap }
            }
        }
    }
    SettingsSectionCard {
        objectName: "historyCard"
        visible: page.model.selected !== ""
        width: page.columnWidth
        spacing: 12
        CardTitleRow {
            width: parent.width
            icon: "clock.arrow.circlepath"
            verbatim: true
            title: L10n.format("「%@」的版本历史", [page.model.selected])
            subtitle: L10n.string("每次修补或回滚都会生成新版本，历史版本永久保留")
        }
        RowLayout {
            visible: page.model.hasUnrecordedEdits
            width: parent.width
            spacing: 6
            SystemSymbol { name: "pencil.circle.fill"; size: 13; color: VeskTheme.warning }
            VeskText {
                Layout.fillWidth: true
                text: L10n.string("检测到文件里有尚未归档的手动修改；下次修补或回滚前会自动将其保存为一个版本。")
                font.pixelSize: 12
                color: VeskTheme.warning
                wrapMode: Text.Wrap
            }
        }
        VeskText {
            visible: page.model.versions.length === 0
            width: parent.width
            text: L10n.string("该技能尚未修补过，暂无历史版本。当 Vesk 首次修补它时，会先把初始内容存为第 1 版。")
            font.pixelSize: 12
            color: VeskTheme.textMuted
            wrapMode: Text.Wrap
        }
        Repeater {
            model: page.model.versions
            // One line: the version's facts, its note cut to the room left, and its actions. Where
            // the window is too narrow for the facts and the actions side by side, the actions go
            // on a line of their own under the facts.
            delegate: GridLayout {
                id: versionRow
                required property var modelData
                objectName: "versionRow"
                width: page.columnWidth - 40
                readonly property real actionsWidth: {
                    let total = 0
                    let count = 0
                    for (let i = 0; i < actions.children.length; ++i) {
                        const child = actions.children[i]
                        if (child.visible && child.implicitWidth > 0) {
                            total += child.implicitWidth
                            ++count
                        }
                    }
                    return total + Math.max(0, count - 1) * actions.spacing
                }
                // The facts without the note, and some room for the note when there is one.
                readonly property real factsWidth: versionLabel.implicitWidth + versionKind.implicitWidth
                                                   + versionCreated.implicitWidth + 2 * facts.spacing
                                                   + (versionNote.visible ? facts.spacing + 80 : 0)
                readonly property bool oneLine: width >= factsWidth + columnSpacing + actionsWidth
                columns: oneLine ? 2 : 1
                columnSpacing: 8
                rowSpacing: 6
                RowLayout {
                    id: facts
                    Layout.fillWidth: true
                    spacing: 8
                    VeskText { id: versionLabel; text: versionRow.modelData.label; font.pixelSize: 13; font.weight: Font.DemiBold; color: VeskTheme.textPrimary }
                    VeskBadge { id: versionKind; text: versionRow.modelData.kind }
                    VeskText { id: versionCreated; text: versionRow.modelData.created; font.pixelSize: 12; color: VeskTheme.textMuted }
                    VeskText {
                        id: versionNote
                        objectName: "versionNote"
                        visible: text !== ""
                        Layout.fillWidth: true
                        Layout.minimumWidth: 8
                        text: versionRow.modelData.note
                        font.pixelSize: 12
                        color: VeskTheme.textSecondary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                Flow {
                    id: actions
                    Layout.fillWidth: !versionRow.oneLine
                    Layout.preferredWidth: versionRow.oneLine ? versionRow.actionsWidth : -1
                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                    spacing: 8
                    VeskOutlineCapsuleButton {
                        visible: versionRow.modelData.hasPrevious
                        compact: true
                        text: L10n.string("与上一版的差异")
                        // Named with its version: each version's row has one.
                        Accessible.name: L10n.format("与上一版的差异：%@", [versionRow.modelData.label])
                        onClicked: page.model.showDiff(versionRow.modelData.number - 1, versionRow.modelData.number)
                    }
                    VeskOutlineCapsuleButton {
                        objectName: "diffWithCurrentButton"
                        compact: true
                        text: L10n.string("与当前的差异")
                        Accessible.name: L10n.format("与当前的差异：%@", [versionRow.modelData.label])
                        onClicked: page.model.showDiff(versionRow.modelData.number, 0)
                    }
                    VeskOutlineCapsuleButton {
                        objectName: "rollbackButton"
                        compact: true
                        text: L10n.string("回滚到此版本")
                        Accessible.name: L10n.format("回滚到此版本：%@", [versionRow.modelData.label])
                        onClicked: page.model.askRollback(versionRow.modelData.number)
                    }
                }
            }
        }
        Column {
            objectName: "diffPanel"
            visible: page.model.diffTitle !== ""
            width: parent.width
            spacing: 6
            RowLayout {
                width: parent.width
                VeskText { Layout.fillWidth: true; text: page.model.diffTitle; font.pixelSize: 13; font.weight: Font.DemiBold; color: VeskTheme.textPrimary }
                VeskMutedTextButton { text: L10n.string("收起差异"); onClicked: page.model.closeDiff() }
            }
            Rectangle {
                width: parent.width
                implicitHeight: Math.min(diffEdit.implicitHeight + 16, 360)
                color: VeskTheme.windowBg
                border.width: 1
                border.color: VeskTheme.separator
                radius: 6
                // Long lines wrap inside the panel: only the panel's height scrolls.
                VeskScrollView {
                    id: diffScroll
                    anchors.fill: parent
                    anchors.margins: 8
                    clip: true
                    contentWidth: availableWidth
                    Accessible.name: L10n.string("差异内容")
                    TextEdit {
                        id: diffEdit
                        objectName: "diffText"
                        width: diffScroll.availableWidth
                        readOnly: true
                        Accessible.role: Accessible.StaticText; Accessible.name: text
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        text: page.model.diffText
                        font.family: "monospace"
                        font.pixelSize: 12
                        color: VeskTheme.textPrimary
                    }
                }
            }
        }
    }
    Rectangle {
        objectName: "skillMessage"
        visible: page.model.message !== ""
        width: page.columnWidth
        implicitHeight: messageRow.implicitHeight + 24
        radius: 12
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.separator
        Accessible.name: L10n.format("提示：%@", [page.model.message])
        RowLayout {
            id: messageRow
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 8
            SystemSymbol { name: "info.circle.fill"; size: 14; color: VeskTheme.accent }
            VeskText { Layout.fillWidth: true; text: page.model.message; font.pixelSize: 13; color: VeskTheme.textPrimary; wrapMode: Text.Wrap }
        }
    }

    VeskConfirmDialog {
        id: rollbackDialog
        objectName: "rollbackDialog"
        confirmObjectName: "confirmRollback"
        title: L10n.string("回滚技能？")
        message: page.model.pendingMessage
        confirmText: L10n.format("回滚到第 %lld 版", [page.model.pendingRollback])
        visible: page.model.pendingRollback > 0
        onConfirmed: page.model.confirmRollback()
        onDismissed: if (page.model.pendingRollback > 0) page.model.cancelRollback()
    }
}
