import QtQuick
import QtQuick.Controls

// Keeps the rows a scrolling view shows where they are when its content loses something: a row
// removed (or one that gets shorter) at its end or in its middle while the view shows it, or a list
// made anew with a row less. A view left alone would clamp to its new end, or start the made-anew
// list elsewhere, and move the rows above, bringing another row's controls under a pointer that has
// not moved. Here the view is held where it stood in the last frame drawn, and any room lost below
// is kept as blank space under the content (the view's bottom margin grows by it), which goes as
// the user scrolls back up. Where nothing of the content would be left in the view, the view clamps
// as usual, so the user is never left looking at blank space alone.
// Placed inside the view (`view` is the Flickable or ListView it is in); the view's own bottom
// margin, as it is when this starts, stays under the kept room.
// It holds the view only against what the view does by itself as its content changes. A move the
// view is told to make goes where it is told: the user's own scrolling (the scroll bar's too), and
// a move made through `showAt` (the focus follower's, when Tab brings a control into view), after
// which the place told is what the user sees. A list it holds has no current row: a list keeps its
// current row (the first, once it is made anew) in view each time its rows move, and so moved the
// view back whenever the keeper moved it, which moved the rows again, without end.
Item {
    id: keeper
    // A ListView keeps such an item as its own child, a Flickable puts it in its content.
    property Flickable view: parent instanceof Flickable ? parent
                           : parent && parent.parent instanceof Flickable ? parent.parent : null
    // For a list made anew whenever its count changes (its rows are remade and their places in the
    // content guessed again), the key of the row at an index: the row the user saw at the top is
    // found by it and held where it stood. Unset, the view is held by its place in the content.
    property var rowKey: null
    visible: false

    // The blank space kept below the content, in pixels.
    property real keptRoom: 0
    property real baseMargin: 0
    property bool started: false
    // Where the view stood, where its content ended, how high it was and how many rows it had in
    // the last frame drawn: what the user sees. A list lays out a change in several steps (its
    // origin, its place and its content's height each told apart, in no fixed order), so each step
    // is weighed against the frame, not against the step before it.
    property real shownY: 0
    property bool shownAtTop: true
    property real shownEnd: 0
    property real shownHeight: 0
    property int shownCount: -1
    // With `rowKey`: the topmost row fully shown in that frame, and how far below the view's top.
    property int anchorIndex: -1
    property var anchorKey
    property real anchorOffset: 0
    // Where the view stood at the last step, for the user's own scrolling.
    property real lastY: 0
    // Set by a loss until the next frame is drawn: the steps after it are held too.
    property bool holding: false
    // Whether the loss made the list anew (its count changed): it is held by the row seen at the
    // top. Any other loss is held by the view's place, and only against the clamp to its end, so
    // that a view told to move on (the focus brought into view) goes where it is told.
    property bool remaking: false
    // Set while the keeper moves the view itself: what the view does in answer (its rows placed
    // anew, its end learnt again) is weighed once the move is done, never inside it.
    property bool acting: false
    property bool stirred: false

    readonly property bool remade: rowKey !== null && view !== null && view.count !== undefined

    function setRoom(room) {
        keptRoom = room
        view.bottomMargin = baseMargin + room
    }

    function remember() {
        shownY = view.contentY
        shownAtTop = view.contentY <= view.originY + 1
        shownEnd = view.originY + view.contentHeight
        shownHeight = view.height
        shownCount = view.count !== undefined ? view.count : -1
        lastY = view.contentY
        anchorIndex = -1
        if (!remade)
            return
        let index = view.indexAt(view.width / 2, view.contentY)
        let shown = index >= 0 ? view.itemAtIndex(index) : null
        if (shown && shown.y < view.contentY - 0.5 && view.itemAtIndex(index + 1)) {
            index += 1
            shown = view.itemAtIndex(index)
        }
        const key = shown ? rowKey(index) : undefined
        if (key === undefined || key === null || key === "")
            return
        anchorIndex = index
        anchorKey = key
        anchorOffset = shown.y - view.contentY
    }

    // Where the view has to stand for the row seen at the top to be where it was, or NaN where that
    // row is gone. A list made anew has made no row where the user was: it is made there first.
    function anchoredY() {
        for (const candidate of [anchorIndex, anchorIndex - 1, anchorIndex + 1]) {
            if (candidate < 0 || candidate >= view.count || rowKey(candidate) !== anchorKey)
                continue
            let item = view.itemAtIndex(candidate)
            if (!item) {
                view.positionViewAtIndex(candidate, ListView.Beginning)
                item = view.itemAtIndex(candidate)
            }
            return item ? item.y - anchorOffset : NaN
        }
        return NaN
    }

    // Moves the view to `y` on purpose (a control brought into view): no hold against the frame
    // before moves it back, and the place told is what the user sees from now on. Room kept below
    // goes by as much as the view moves up, as with the user's own scrolling.
    function showAt(y) {
        if (!view)
            return
        const from = view.contentY
        const outer = acting
        acting = true
        view.contentY = y
        if (started && view.contentY < from && keptRoom > 0)
            setRoom(Math.max(0, keptRoom - (from - view.contentY)))
        acting = outer
        if (!started)
            return
        holding = false
        remaking = false
        remember()
    }

    // Runs on any change of the content's end, the view's place or its count. A list's end also
    // moves as it learns the heights of rows it has not made yet, so only the user's own scrolling
    // lets the room go, by as much as they scroll up. A view made taller shows more of what lies
    // above, as it should; one made shorter at its bottom at the same time (a line shown below it)
    // keeps its rows too.
    // The keeper's own moves set off more changes (a list places its rows anew): those are weighed
    // after the move, again a few times at most.
    function follow() {
        if (!started || !view)
            return
        if (acting) {
            stirred = true
            return
        }
        acting = true
        for (let pass = 0; pass < 3; ++pass) {
            stirred = false
            weigh()
            if (!stirred)
                break
        }
        acting = false
    }

    // The user's own scrolling: a flick, a drag or the wheel, or the view's scroll bar held (which
    // moves the view without making it move by itself).
    function scrolledByUser() {
        const bar = view.ScrollBar.vertical
        return view.moving || (bar !== null && bar.pressed)
    }

    function weigh() {
        if (scrolledByUser()) {
            holding = false
            if (view.contentY < lastY && keptRoom > 0)
                setRoom(Math.max(0, keptRoom - (lastY - view.contentY)))
            lastY = view.contentY
            return
        }
        const end = view.originY + view.contentHeight
        const countChanged = remade && view.count !== shownCount
        const lost = end < shownEnd - 0.5 || countChanged
        if (!holding && !(lost && view.height <= shownHeight + 0.5)) {
            lastY = view.contentY
            return
        }
        if (!holding || countChanged)
            remaking = countChanged
        holding = true
        let wanted = shownY
        if (remaking) {
            const anchored = anchorIndex >= 0 ? anchoredY() : NaN
            if (!isNaN(anchored))
                wanted = anchored
            else if (shownAtTop)
                wanted = view.originY
            else if (countChanged)
                wanted = Math.max(view.originY, Math.min(shownY, end - view.height))
        }
        if (end <= wanted) {
            lastY = view.contentY
            return
        }
        const room = wanted + view.height - (end + baseMargin)
        if (room > keptRoom + 0.5 || (remaking && Math.abs(room - keptRoom) > 0.5))
            setRoom(Math.max(0, room))
        // A view that keeps its rows moves only by clamping to its end, upwards; one made anew
        // may start anywhere. (A move down after the loss is the view told to show something.)
        wanted = Math.max(view.originY, wanted)
        if (remaking ? Math.abs(view.contentY - wanted) > 0.5 : view.contentY < wanted - 0.5 && room > 0.5)
            view.contentY = wanted
        lastY = view.contentY
    }

    // Told even when it reads -1: a list not yet complete reads -1 all the same, and makes its first
    // row current as it completes unless it was told (telling a list what it holds changes nothing).
    function clearCurrent() {
        if (view && view.currentIndex !== undefined)
            view.currentIndex = -1
    }
    // Told as the keeper is given its view, while the page is still being made, so that the list
    // makes no current row. Told only once it was complete, a list made before its page's layout
    // gave it its height had made its first row as the current one, let it go, and made it again
    // where it lies: a row's cost twice over at every showing of the page.
    onViewChanged: clearCurrent()

    Component.onCompleted: {
        if (!view)
            return
        baseMargin = view.bottomMargin
        remember()
        started = true
    }

    Connections {
        target: keeper.view
        function onContentYChanged() { keeper.follow() }
        function onContentHeightChanged() { keeper.follow() }
        function onOriginYChanged() { keeper.follow() }
        function onHeightChanged() { keeper.follow() }
        function onMovingChanged() { keeper.follow() }
    }
    Connections {
        target: keeper.remade ? keeper.view : null
        function onCountChanged() { keeper.follow() }
    }
    // A list made anew makes its first row current again, whatever it was told before.
    Connections {
        target: keeper.view && keeper.view.currentIndex !== undefined ? keeper.view : null
        function onCurrentIndexChanged() { keeper.clearCurrent() }
    }
    // After the frame's layout, before it is drawn.
    Connections {
        target: keeper.Window.window
        function onAfterAnimating() {
            if (!keeper.started || !keeper.view)
                return
            // The steps of a change are laid out by now: once more against the frame, then the
            // frame drawn is what the user sees.
            if (keeper.holding)
                keeper.follow()
            keeper.holding = false
            keeper.remaking = false
            keeper.remember()
        }
    }
}
