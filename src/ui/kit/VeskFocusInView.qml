import QtQuick

// Keeps the keyboard's focus in sight everywhere in its window. When the focus moves (Tab,
// Shift+Tab, a control given the focus) to an item that lies wholly or partly past the visible edge
// of a scrolling view it is in, above, below or to either side, that view scrolls just enough to
// show the item whole, with `margin` to spare. Views inside views are handled from the innermost
// out: an item of a list inside a scrolling page is brought into the list's view, then that part of
// the list into the page's. An item larger than a view shows its top and its left, unless it
// already fills the view (a text area's own scroller follows its cursor). A focus that lands in
// view moves nothing, nor does one that came with a press of the pointer, and a view whose
// content fits along a direction never moves along it.
// One anywhere in a window serves all of it (the main window has one). A view that needs it also
// carries its own, so that it keeps the focus in sight wherever it is shown; a second one in the
// same window finds nothing left to move. A view whose rows a VeskKeepRowsInPlace holds is moved
// through it, so that the keeper holds the view where it is told and not where it was.
//
// The focus can land on an item whose place is not known yet: a list makes the rows just past its
// edge in the background, and Tab reaches a row whose items are made before the list has placed
// it (all of it still at the top of the list). The view is scrolled for where the item is then,
// and the item is watched: each frame, once the window has laid out, an item that has moved in a
// view's content since is followed again, until the focus moves on or something else scrolls that
// view (the user's wheel, a scroll bar), which the follower then leaves alone.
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

    // The row keeper the view holds (VeskKeepRowsInPlace), if any: it sits in the view or in its
    // content.
    function keeperOf(view) {
        for (const children of [view.children, view.contentItem.children]) {
            for (let i = 0; i < children.length; ++i) {
                const child = children[i]
                if (child.view === view && typeof child.showAt === "function")
                    return child
            }
        }
        return null
    }

    function bringIntoView(view, item) {
        const at = item.mapToItem(view.contentItem, 0, 0)
        const y = reach(at.y, item.height, view.contentY, view.height, view.originY - view.topMargin,
                        view.originY + view.contentHeight + view.bottomMargin - view.height)
        if (y !== view.contentY) {
            // Told through the view's keeper, which would otherwise take the list learning the
            // heights of the rows it now makes for rows lost, and hold the view where it was.
            const keeper = keeperOf(view)
            if (keeper)
                keeper.showAt(y)
            else
                view.contentY = y
        }
        const x = reach(at.x, item.width, view.contentX, view.width, view.originX - view.leftMargin,
                        view.originX + view.contentWidth + view.rightMargin - view.width)
        if (x !== view.contentX)
            view.contentX = x
    }

    // The focused item that was followed, and for each view it lies in, where the item lay in the
    // view's content and where the view was left: [{view, x, y, contentX, contentY}].
    property Item watched: null
    property var watchedPlaces: []

    // Every scrolling view the item is in, innermost first: a view counts when the item lies in its
    // content (not in its scroll bars).
    function viewsOf(item) {
        const views = []
        for (let child = item, up = item.parent; up; child = up, up = up.parent) {
            if (up instanceof Flickable && child === up.contentItem && up.visible)
                views.push(up)
        }
        return views
    }

    function follow(window) {
        const focused = window ? window.activeFocusItem : null
        watched = null
        watchedPlaces = []
        if (!focused || !focused.visible)
            return
        const places = []
        for (const view of viewsOf(focused)) {
            bringIntoView(view, focused)
            const at = focused.mapToItem(view.contentItem, 0, 0)
            places.push({view: view, x: at.x, y: at.y, contentX: view.contentX, contentY: view.contentY})
        }
        watched = places.length > 0 ? focused : null
        watchedPlaces = places
    }

    // Follows the watched item again when it has moved in a view whose scrolling nobody else has
    // touched since.
    function followAgainIfMoved(window) {
        const focused = watched
        if (!focused || !window || window.activeFocusItem !== focused) {
            watched = null
            watchedPlaces = []
            return
        }
        const views = viewsOf(focused)
        let moved = views.length !== watchedPlaces.length
        for (let i = 0; !moved && i < views.length; ++i) {
            const place = watchedPlaces[i]
            const view = views[i]
            if (place.view !== view) {
                moved = true
                break
            }
            if (Math.abs(view.contentX - place.contentX) > 0.5 || Math.abs(view.contentY - place.contentY) > 0.5) {
                // Scrolled by someone else: the reader's position is theirs now.
                watched = null
                watchedPlaces = []
                return
            }
            const at = focused.mapToItem(view.contentItem, 0, 0)
            // Only a move: a focused text area that grows as it is typed in keeps the view where it is.
            moved = Math.abs(at.x - place.x) > 0.5 || Math.abs(at.y - place.y) > 0.5
        }
        if (moved)
            follow(window)
    }

    // The items around the one that held the focus before, to tell a move of the focus from its
    // hand-back. (Its parents, not the item itself: an item being deleted is gone to a script
    // before it lets the focus go.)
    property var lastAround: []
    // The item that held the focus before, while it lasts; only compared, never read.
    property var lastFocused: null

    Connections {
        target: follower.Window.window
        function onActiveFocusItemChanged() {
            const focused = target.activeFocusItem
            const handedBack = focused !== null && follower.lastAround.indexOf(focused) >= 0
            // A list that holds the focus itself passes it to the row it makes current, on its own
            // (a list made anew makes its first row current). (Read from the list the focus is now
            // in: the item that had it may be going.)
            const list = focused !== null && focused.parent ? focused.parent.parent : null
            const handedDown = list !== null && list === follower.lastFocused && list instanceof ListView
                               && list.currentItem === focused
            const around = []
            for (let up = focused ? focused.parent : null; up; up = up.parent)
                around.push(up)
            follower.lastAround = around
            follower.lastFocused = focused
            // A focus handed back to the scope around the control that held it (a loader, a pane,
            // as the control is removed or hidden), or handed down from a list to its current row,
            // is no place the user went to: scrolled to, the view moved the rows under a still
            // pointer.
            // A focus that came with a press of the pointer (the control pressed, or the row that
            // took a removed row's place for a click) lies where the user is looking: scrolled to,
            // the view moved what lay under a still pointer.
            const byPointer = focused !== null && focused.focusReason === Qt.MouseFocusReason
            if (handedBack || handedDown || byPointer) {
                follower.watched = null
                follower.watchedPlaces = []
                return
            }
            follower.follow(target)
        }
    }
    // After the frame's layout (and before it is drawn), so that the scroll lands in the same frame.
    Connections {
        target: follower.Window.window
        enabled: follower.watched !== null
        function onAfterAnimating() { follower.followAgainIfMoved(target) }
    }
}
