import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The skills a "/" text can call: a header and one row per suggestion; picking one hands its
// completion back. Shows nothing without suggestions.
ColumnLayout {
    id: list
    property var suggestions: []
    signal picked(string completion)
    visible: suggestions.length > 0
    spacing: 2

    VeskText {
        text: L10n.string("技能 · 输入 /名称 直接调出")
        font.pixelSize: 10
        font.weight: Font.Medium
        color: VeskTheme.textMuted
    }
    Repeater {
        model: list.suggestions
        VeskPressable {
            required property var modelData
            objectName: "suggestion:" + modelData.name
            Layout.fillWidth: true
            leftPadding: 8
            rightPadding: 8
            topPadding: 4
            bottomPadding: 4
            scale: 1.0
            text: "/" + modelData.name
            onClicked: list.picked(modelData.completion)
            contentItem: RowLayout {
                spacing: 8
                VeskText { text: "/" + modelData.name; textFormat: Text.PlainText; font.pixelSize: 12; font.weight: Font.DemiBold; color: VeskTheme.accent }
                VeskText {
                    Layout.fillWidth: true
                    text: modelData.description
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: VeskTheme.textSecondary
                    elide: Text.ElideRight
                }
            }
            background: Rectangle { radius: 6; color: parent.hovered ? VeskTheme.hoverBg : "transparent" }
        }
    }
}
