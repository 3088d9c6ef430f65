import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// "Return 发送": the composer's keyboard hint.
RowLayout {
    spacing: 4
    SystemSymbol { name: "return"; size: 10; color: VeskTheme.textMuted }
    VeskText { text: L10n.string("Return 发送"); font.pixelSize: 11; color: VeskTheme.textMuted }
}
