import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// The manual rollback steps the control centre suggested after a stop or an undo, as written:
// a warning-tinted box with its heading and one title and detail per suggestion.
Rectangle {
    id: advice
    objectName: "rollbackAdvice"
    required property var suggestions
    property int padding: 12
    property real cornerRadius: 8
    property int spacing: 8
    property int headingSize: 14
    property int titleSize: 14
    property int detailSize: 12

    implicitHeight: column.implicitHeight + 2 * padding
    radius: cornerRadius
    color: VeskTheme.withOpacity(VeskTheme.warning, 0.07)
    border.width: 1
    border.color: VeskTheme.withOpacity(VeskTheme.warning, 0.25)

    ColumnLayout {
        id: column
        x: advice.padding; y: advice.padding
        width: advice.width - 2 * advice.padding
        spacing: advice.spacing
        RowLayout {
            spacing: 6
            SystemSymbol { name: "arrow.uturn.backward.circle"; size: advice.headingSize; color: VeskTheme.warning }
            VeskText { text: L10n.string("回滚建议"); font.pixelSize: advice.headingSize; font.weight: Font.Bold; color: VeskTheme.warning }
        }
        // Made again with each run shown: in a positioner, not in a layout, which keeps the
        // suggestions it lost until its next pass (a width change before that laid out the freed ones).
        Column {
            id: suggestionColumn
            Layout.fillWidth: true
            spacing: advice.spacing
            Repeater {
                model: advice.suggestions
                ColumnLayout {
                    id: suggestion
                    required property var modelData
                    width: suggestionColumn.width
                    spacing: 2
                    VeskText { Layout.fillWidth: true; text: suggestion.modelData.title; font.pixelSize: advice.titleSize; font.weight: Font.Medium; color: VeskTheme.textPrimary; wrapMode: Text.Wrap }
                    VeskText { Layout.fillWidth: true; text: suggestion.modelData.detail; font.pixelSize: advice.detailSize; color: VeskTheme.textSecondary; wrapMode: Text.Wrap }
                }
            }
        }
    }
}
