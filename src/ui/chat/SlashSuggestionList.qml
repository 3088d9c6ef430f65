import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The skills a "/" text can call: a header and one row per suggestion; picking one hands its
// completion back. Without suggestions it takes no space and draws nothing, not even its frame.
Rectangle {
    id: list
    property var suggestions: []
    signal picked(string completion)
    visible: suggestions.length > 0
    implicitWidth: column.implicitWidth
    implicitHeight: visible ? column.implicitHeight : 0
    radius: 8
    color: VeskTheme.hoverBg
    border.width: 1
    border.color: Qt.rgba(VeskTheme.accent.r, VeskTheme.accent.g, VeskTheme.accent.b, 0.2)

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        VeskText {
            Layout.fillWidth: true
            leftPadding: 10
            rightPadding: 10
            topPadding: 7
            bottomPadding: 3
            text: L10n.string("技能 · 输入 /名称 直接调出")
            font.pixelSize: 10
            font.weight: Font.DemiBold
            color: VeskTheme.textMuted
        }
        // The rows are made again as the text after "/" changes: in a positioner, not right in this
        // layout, which keeps the rows it lost until its next pass (a width change before that laid
        // out the freed rows).
        Column {
            id: suggestionColumn
            Layout.fillWidth: true
            spacing: 0
            Repeater {
                model: list.suggestions
                VeskPressable {
                    required property var modelData
                    objectName: "suggestion:" + modelData.name
                    width: suggestionColumn.width
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 5
                    bottomPadding: 5
                    scale: 1.0
                    text: "/" + modelData.name
                    Accessible.name: L10n.format("技能 %@：%@", [modelData.name, modelData.description])
                    Accessible.description: L10n.string("填入输入框")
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
                            maximumLineCount: 1
                        }
                    }
                    background: Rectangle { radius: 6; color: parent.hovered ? VeskTheme.windowBg : "transparent" }
                }
            }
        }
        Item { implicitHeight: 4 }
    }
}
