import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Relationships

// A counter of the relationship page: a label and its count.
Rectangle {
    property string label
    property int count
    property color tint: VeskTheme.textSecondary
    implicitWidth: statRow.implicitWidth + 20
    implicitHeight: statRow.implicitHeight + 12
    radius: height / 2
    color: VeskTheme.cardBg
    border.width: 1
    border.color: VeskTheme.separator
    Row {
        id: statRow
        anchors.centerIn: parent
        spacing: 5
        VeskText { text: parent.parent.label; font.pixelSize: 12; color: VeskTheme.textSecondary }
        VeskText {
            text: String(parent.parent.count)
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: parent.parent.tint
        }
    }
}
