import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Onboarding

// How an outside agent tool gets connected, which of four tools were found on this computer and
// what each lacks, and that a tool can be connected later. Nothing here can be clicked.
ColumnLayout {
    id: step
    required property OnboardingModel model
    spacing: 24

    component SetupRow: Rectangle {
        id: row
        property string icon
        property string title
        property string detail
        Layout.fillWidth: true
        implicitHeight: content.implicitHeight + 24
        radius: 8
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.separator
        RowLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            SystemSymbol {
                Layout.preferredWidth: 26
                Layout.alignment: Qt.AlignTop
                name: row.icon
                size: 16
                color: VeskTheme.info
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 4
                VeskText {
                    Layout.fillWidth: true
                    text: L10n.string(row.title)
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                VeskText {
                    Layout.fillWidth: true
                    text: L10n.string(row.detail)
                    font.pixelSize: 11
                    color: VeskTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
            // Fixed text: the guide says what to do, not what the scan found.
            VeskText {
                Layout.alignment: Qt.AlignTop
                text: L10n.string("未完成")
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: VeskTheme.textMuted
            }
        }
    }

    StepTitle {
        title: "连接一个可以执行任务的 Agent"
        subtitle: "Vesk 负责观察、理解和生成省 token 的提示词；Qoder、千问办公等工具负责执行。首次派发一定由你确认。"
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12
        SetupRow {
            icon: "arrow.down.circle"
            title: "1. 下载与安装"
            detail: "从官方来源安装 Qoder、千问办公、WorkBuddy 或其他 Agent 工具。"
        }
        SetupRow {
            icon: "person.crop.circle.badge.checkmark"
            title: "2. 授权连接"
            detail: "在本机完成授权，Vesk 只保存连接状态，不保存共享生产 Key。"
        }
        SetupRow {
            icon: "checkmark.seal"
            title: "3. 连接测试"
            detail: "首次派发由你确认后提交，Vesk 只读跟踪执行，不发送无副作用的测试任务。"
        }
    }
    // The rows are made again with each scan (a tool newly found): in a positioner, not in a
    // layout, which keeps the rows it lost until its next pass (a width change before that laid out
    // the freed rows).
    Column {
        id: toolColumn
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: step.model.agentTools
            delegate: Rectangle {
                id: toolRow
                required property var modelData
                objectName: "tool:" + modelData.id
                width: toolColumn.width
                implicitHeight: toolContent.implicitHeight + 12
                radius: 8
                color: VeskTheme.cardBg
                border.width: 1
                border.color: VeskTheme.separator
                RowLayout {
                    id: toolContent
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    anchors.topMargin: 6
                    anchors.bottomMargin: 6
                    spacing: 12
                    SystemSymbol {
                        name: toolRow.modelData.found ? "checkmark.circle.fill" : "circle.dashed"
                        size: 13
                        color: toolRow.modelData.found ? VeskTheme.success : VeskTheme.textMuted
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        VeskText {
                            Layout.fillWidth: true
                            text: toolRow.modelData.name
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: VeskTheme.textPrimary
                        }
                        VeskText {
                            Layout.fillWidth: true
                            visible: toolRow.modelData.found && toolRow.modelData.gaps.length > 0
                            text: toolRow.modelData.gaps
                            font.pixelSize: 10
                            color: VeskTheme.textMuted
                            wrapMode: Text.Wrap
                        }
                    }
                    VeskText {
                        text: L10n.string(toolRow.modelData.found ? "已发现" : "未发现")
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        color: toolRow.modelData.found ? VeskTheme.success : VeskTheme.textMuted
                    }
                }
            }
        }
    }
    InfoStrip {
        icon: "clock.arrow.circlepath"
        title: "稍后也能连"
        detail: "现在没装也没关系，可以稍后在设置 → 连接器里再连。未连接执行 Agent 时，对话只能保存草案或加入今日安排，不能分发。"
    }
}
