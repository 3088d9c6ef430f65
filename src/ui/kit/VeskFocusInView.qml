import QtQuick

// Keeps the keyboard's focus in sight inside `flickable`: when the focus moves (Tab, Shift+Tab) to
// an item of its content that lies wholly or partly past its visible edge, the view scrolls just
// enough to show the item whole, with `margin` to spare; an item taller than the view shows its
// top. A focus that lands in view moves nothing.
Connections {
    property Flickable flickable
    property real margin: 12

    target: flickable ? flickable.Window.window : null

    function onActiveFocusItemChanged() {
        const view = flickable
        const window = target
        const room = margin
        const focused = window ? window.activeFocusItem : null
        if (!view || !focused || !view.visible)
            return
        let inside = false
        for (let up = focused.parent; up && !inside; up = up.parent)
            inside = up === view.contentItem
        if (!inside)
            return
        const top = focused.mapToItem(view.contentItem, 0, 0).y
        const bottom = top + focused.height
        let y = view.contentY
        if (bottom > y + view.height - room)
            y = bottom - view.height + room
        if (top < y + room)
            y = top - room
        const least = view.originY - view.topMargin
        const most = Math.max(least, view.originY + view.contentHeight + view.bottomMargin - view.height)
        y = Math.min(Math.max(y, least), most)
        if (y !== view.contentY)
            view.contentY = y
    }
}
