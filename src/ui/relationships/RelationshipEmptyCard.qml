import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Relationships

// What a column shows while it has no card: a symbol, a title and a detail.
Rectangle {
    property string symbol
    property string title
    property string detail
    Layout.fillWidth: true
    implicitHeight: emptyColumn.implicitHeight + 64
    radius: 12
    color: VeskTheme.cardBg
    border.width: 1
    border.color: VeskTheme.separator
    ColumnLayout {
        id: emptyColumn
        anchors.centerIn: parent
        width: parent.width - 40
        spacing: 8
        SystemSymbol { Layout.alignment: Qt.AlignHCenter; name: parent.parent.symbol; size: 22; color: VeskTheme.textMuted }
        VeskText {
            Layout.alignment: Qt.AlignHCenter
            text: parent.parent.title
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: VeskTheme.textSecondary
        }
        VeskText {
            Layout.fillWidth: true
            text: parent.parent.detail
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            lineHeight: 1.2
            font.pixelSize: 13
            color: VeskTheme.textMuted
        }
    }
}
