import QtQuick

// Keeps the keyboard's focus in sight inside `flickable`: when the focus moves (Tab, Shift+Tab) to
// an item of its content that lies wholly or partly past its visible edge, above, below or to
// either side, the view scrolls just enough to show the item whole, with `margin` to spare; an item
// larger than the view shows its top and its left. A focus that lands in view moves nothing, and a
// view that does not scroll along a direction never moves along it.
Connections {
    property Flickable flickable
    property real margin: 12

    target: flickable ? flickable.Window.window : null

    // Where the view along one direction shows the span [start, start + size) whole.
    function reach(start, size, position, extent, least, most) {
        let next = position
        if (start + size > next + extent - margin)
            next = start + size - extent + margin
        if (start < next + margin)
            next = start - margin
        return Math.min(Math.max(next, least), Math.max(least, most))
    }

    function onActiveFocusItemChanged() {
        const view = flickable
        const window = target
        const focused = window ? window.activeFocusItem : null
        if (!view || !focused || !view.visible)
            return
        let inside = false
        for (let up = focused.parent; up && !inside; up = up.parent)
            inside = up === view.contentItem
        if (!inside)
            return
        const at = focused.mapToItem(view.contentItem, 0, 0)
        const y = reach(at.y, focused.height, view.contentY, view.height, view.originY - view.topMargin,
                        view.originY + view.contentHeight + view.bottomMargin - view.height)
        if (y !== view.contentY)
            view.contentY = y
        const x = reach(at.x, focused.width, view.contentX, view.width, view.originX - view.leftMargin,
                        view.originX + view.contentWidth + view.rightMargin - view.width)
        if (x !== view.contentX)
            view.contentX = x
    }
}
