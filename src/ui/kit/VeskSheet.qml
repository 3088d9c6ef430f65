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
    // chain in), never on behind the dim to the page, and closing gives the focus back there.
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
    // It opens with the focus in its first text field, so that what is typed or pasted at once
    // goes there; a control its caller gives the focus to on opening keeps it. (Looked for once
    // the opening has run its course: a sheet made open is opened before its content is in place.)
    // Only a field in sight as the sheet opens: one further down a scrolling view (a recording's
    // report ends with its feedback's note) would scroll the view to its end, the top of what
    // the sheet opened on out of sight. Without one in sight, the sheet keeps the focus itself.
    onOpened: Qt.callLater(sheet.focusFirstField)
    // Whether the start of `item` (its top left corner) lies within every scrolling view it is
    // in, up to `frame`: a field's own scrolling text may run past its view.
    function inSight(item, frame) {
        for (let up = item.parent; up && up !== frame; up = up.parent) {
            if (!(up instanceof Flickable))
                continue
            const place = item.mapToItem(up, 0, 0)
            if (place.y < 0 || place.y >= up.height || place.x < 0 || place.x >= up.width)
                return false
        }
        return true
    }
    function focusFirstField() {
        const frame = sheet.contentItem ? sheet.contentItem.parent : null
        if (!frame)
            return
        const focused = frame.Window.activeFocusItem
        let inside = false
        for (let up = focused; up && !inside; up = up.parent)
            inside = up === frame
        if (inside && focused !== frame && focused.activeFocusOnTab)
            return
        let first = null
        for (let item = frame.nextItemInFocusChain(true); item && item !== frame && item !== first; item = item.nextItemInFocusChain(true)) {
            if (!first)
                first = item
            if ((item instanceof TextInput || item instanceof TextEdit) && !item.readOnly && item.visible && item.enabled
                    && sheet.inSight(item, frame)) {
                item.forceActiveFocus(Qt.PopupFocusReason)
                return
            }
        }
    }
    // What a screen reader announces the sheet as: its heading, as the sheet shows it.
    property string title
    PopupAccessibleName {
        popup: sheet
        name: sheet.title
    }
}
