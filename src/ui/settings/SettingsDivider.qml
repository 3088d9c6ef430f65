import QtQuick
import Vesk.Ui.Kit

// A hairline across the card.
Rectangle {
    width: parent ? parent.width : 0
    height: 1
    color: VeskTheme.separator
}
