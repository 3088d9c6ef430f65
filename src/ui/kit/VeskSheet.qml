import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit

// The kit's sheet: a modal pop-up on the window's background colour, over the whole window dimmed
// to its edges (the sheet is the one thing to work in until it closes), whatever part of it the
// sheet itself covers. The caller gives its size, content and what closing means.
Popup {
    id: sheet
    modal: true
    // It has the keyboard while open: Tab goes round its own controls (a pop-up fences the focus
    // chain in), never on behind the dim to the page, and closing gives the focus back there. It
    // opens with the keys on its first text field in sight, else its first control in sight (a
    // control its caller gives the keys to on opening keeps them), as every modal pop-up does by
    // the kit's rule of where the keys go (RowRemovalFocus).
    focus: true
    // It closes by its own buttons and by Escape, never by a press on the dim beside it: that
    // press is most often a slip, and would drop what was typed or chosen in the sheet.
    closePolicy: Popup.CloseOnEscape
    // Never past the window's edges nor flush against them: where the window is too small for the
    // size its caller gives it, the sheet is moved and shrunk to keep at least this much of the dim
    // round it (its content wraps and scrolls within). The callers give their sheets more room
    // round them where the window has it.
    margins: 8
    Overlay.modal: Rectangle { color: VeskTheme.withOpacity("black", 0.18) }
    background: Rectangle {
        radius: 12
        color: VeskTheme.windowBg
        border.width: 1
        border.color: VeskTheme.separator
    }
    // What a screen reader announces the sheet as: its heading, as the sheet shows it.
    property string title
    PopupAccessibleName {
        popup: sheet
        name: sheet.title
    }
}
