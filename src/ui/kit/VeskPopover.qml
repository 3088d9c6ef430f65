import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit

// The kit's pop-over: a small card of choices opened beside the control it belongs to, such as a
// chooser. It has the keyboard while open, so Escape closes it alone and never the sheet or the
// page it opens over (whose own Escape would drop what was typed there), Tab stays among its
// choices, and closing gives the focus back where it was. The caller gives its place, size and
// content, and `title`, what a screen reader announces it as.
Popup {
    id: popover
    property string title
    focus: true
    // It holds nothing of the user's: a press beside it chooses nothing and leaves all as it was.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 4
    background: Rectangle {
        radius: 10
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.separator
    }
    PopupAccessibleName {
        popup: popover
        name: popover.title
    }
}
