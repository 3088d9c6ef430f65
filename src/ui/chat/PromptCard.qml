import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// A ready-made question: its symbol on a tinted square, title and subtitle (looked up), and an
// arrow that lights up under the pointer; the whole card is one button.
VeskPressable {
    id: card
    property string symbol
    property color iconColor
    property string title
    property string subtitle

    scale: 1.0
    padding: 12
    text: L10n.string(title)
    contentItem: RowLayout {
        spacing: 12
        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 32
            implicitHeight: 32
            radius: 8
            color: VeskTheme.withOpacity(card.iconColor, 0.12)
            SystemSymbol { anchors.centerIn: parent; name: card.symbol; size: 14; font.weight: Font.DemiBold; color: card.iconColor }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 3
            VeskText {
                Layout.fillWidth: true
                text: L10n.string(card.title)
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: card.hovered ? VeskTheme.accent : VeskTheme.textPrimary
                wrapMode: Text.Wrap
            }
            VeskText {
                objectName: "promptSubtitle"
                Layout.fillWidth: true
                text: L10n.string(card.subtitle)
                font.pixelSize: 11
                color: VeskTheme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        SystemSymbol {
            Layout.alignment: Qt.AlignTop
            name: "arrow.up.right"
            size: 10
            font.weight: Font.DemiBold
            color: card.hovered ? VeskTheme.accent : VeskTheme.withOpacity(VeskTheme.textMuted, 0.4)
        }
    }
    background: Rectangle {
        radius: 12
        color: card.hovered ? VeskTheme.cardHoverBg : VeskTheme.cardBg
        border.width: 1
        border.color: card.hovered ? VeskTheme.withOpacity(VeskTheme.accent, 0.3) : VeskTheme.separator
    }
}
