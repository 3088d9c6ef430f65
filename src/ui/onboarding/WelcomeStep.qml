import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// What Vesk does, in a headline, a paragraph, three numbered pillars and the promise that the user
// confirms every outward action. No controls of its own.
ColumnLayout {
    spacing: 24

    component Pillar: ColumnLayout {
        property string number
        property string title
        property string detail
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        spacing: 8
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: VeskTheme.separator
        }
        Item { implicitHeight: 4 }
        VeskText {
            text: parent.number
            font.pixelSize: 11
            font.bold: true
            font.family: "DejaVu Sans Mono"
            color: VeskTheme.accent
        }
        VeskText {
            Layout.fillWidth: true
            text: L10n.string(parent.title)
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: VeskTheme.textPrimary
            wrapMode: Text.Wrap
        }
        VeskText {
            Layout.fillWidth: true
            text: L10n.string(parent.detail)
            font.pixelSize: 11
            color: VeskTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }

    // A positioner, not a layout: a layout reads a wrapping text's height before its width is known,
    // and a headline that wraps (the English one at the first window's size) overlapped the paragraph.
    Column {
        Layout.fillWidth: true
        spacing: 12
        VeskBrandMark { width: 52 }
        VeskText {
            width: parent.width
            text: L10n.string("让 Vesk 帮你看清并推进真实工作")
            font.family: "serif"
            font.pixelSize: 30
            font.bold: true
            color: VeskTheme.textPrimary
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
        }
        VeskText {
            width: Math.min(parent.width, 620)
            text: L10n.string("接下来几步会依次设置观察范围、系统权限、连接执行 Agent 和工作上下文，完成后直接进入首页。Vesk 会在后台被动观察，不需要你手动点「开始」。")
            font.pixelSize: 13
            color: VeskTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        Pillar { number: "01"; title: "观察"; detail: "在你授权的应用里被动记录关键画面与操作，还原你真正在处理的事。" }
        Pillar { number: "02"; title: "理解"; detail: "还原目标、项目、人物、当前状态和可核对的判断依据，给出下一步建议。" }
        Pillar { number: "03"; title: "推进"; detail: "说出目标，Vesk 拆成草案，经你确认后可交给执行 Agent 去跑。" }
    }
    InfoStrip {
        icon: "hand.raised.fill"
        title: "你始终拥有确认权"
        detail: "Vesk 不会替你发送消息、提交表单或自动派发任务；每一步对外动作都由你确认。"
    }
}
