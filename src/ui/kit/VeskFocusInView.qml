import QtQuick

// Keeps the keyboard's focus in sight everywhere in its window. When the focus moves (Tab,
// Shift+Tab, a control given the focus) to an item that lies wholly or partly past the visible edge
// of a scrolling view it is in, above, below or to either side, that view scrolls just enough to
// show the item whole, with `margin` to spare. Views inside views are handled from the innermost
// out: an item of a list inside a scrolling page is brought into the list's view, then that part of
// the list into the page's. An item larger than a view shows its top and its left, unless it
// already fills the view (a text area's own scroller follows its cursor). A focus that lands in
// view moves nothing, and a view whose content fits along a direction never moves along it.
// One anywhere in a window serves all of it (the main window has one). A view that needs it also
// carries its own, so that it keeps the focus in sight wherever it is shown; a second one in the
// same window finds nothing left to move.
Item {
    id: follower
    property real margin: 12
    visible: false

    // Where the view along one direction shows the span [start, start + size) whole, or `position`
    // when it already does (or is already filled by it).
    function reach(start, size, position, extent, least, most) {
        if (most <= least + 0.5)
            return position
        const room = extent - 2 * margin
        let next = position
        if (size > room) {
            if (start <= position && start + size >= position + extent)
                return position
            next = start - margin
        } else if (start + size > position + extent - margin) {
            next = start + size - extent + margin
        } else if (start < position + margin) {
            next = start - margin
        }
        return Math.min(Math.max(next, least), most)
    }

    function bringIntoView(view, item) {
        const at = item.mapToItem(view.contentItem, 0, 0)
        const y = reach(at.y, item.height, view.contentY, view.height, view.originY - view.topMargin,
                        view.originY + view.contentHeight + view.bottomMargin - view.height)
        if (y !== view.contentY)
            view.contentY = y
        const x = reach(at.x, item.width, view.contentX, view.width, view.originX - view.leftMargin,
                        view.originX + view.contentWidth + view.rightMargin - view.width)
        if (x !== view.contentX)
            view.contentX = x
    }

    function follow(window) {
        const focused = window ? window.activeFocusItem : null
        if (!focused || !focused.visible)
            return
        // Every scrolling view the item is in, innermost first: a view counts when the item lies in
        // its content (not in its scroll bars).
        for (let child = focused, up = focused.parent; up; child = up, up = up.parent) {
            if (up instanceof Flickable && child === up.contentItem && up.visible)
                bringIntoView(up, focused)
        }
    }

    Connections {
        target: follower.Window.window
        function onActiveFocusItemChanged() { follower.follow(target) }
    }
}
