import QtQuick

// Keeps the rows a scrolling view shows where they are when its content gets shorter at its end: a
// row removed at the end (or one that gets shorter there) while the view is scrolled to it. A view
// left alone would clamp to its new end and move every row above down by the height lost, bringing
// another row's controls under a pointer that has not moved. Here the room lost is kept as blank
// space below the content (the view's bottom margin grows by it), and that room goes as the user
// scrolls back up. Where nothing of the content would be left in the view, the view clamps as
// usual, so the user is never left looking at blank space alone.
// Placed inside the view (`view` is the Flickable or ListView it is in); the view's own bottom
// margin, as it is when this starts, stays under the kept room.
Item {
    id: keeper
    // A ListView keeps such an item as its own child, a Flickable puts it in its content.
    property Flickable view: parent instanceof Flickable ? parent
                           : parent && parent.parent instanceof Flickable ? parent.parent : null
    visible: false

    // The blank space kept below the content, in pixels.
    property real keptRoom: 0
    property real baseMargin: 0
    property bool started: false
    // Where the view stood, where its content ended and how high it was in the last frame drawn:
    // what the user sees. A list lays out a change in several steps (its origin, its place and its
    // content's height each told apart, in no fixed order), so each step is weighed against the
    // frame, not against the step before it.
    property real shownY: 0
    property real shownEnd: 0
    property real shownHeight: 0
    // Where the view stood at the last step, for the user's own scrolling.
    property real lastY: 0

    function setRoom(room) {
        keptRoom = room
        view.bottomMargin = baseMargin + room
    }

    function remember() {
        shownY = view.contentY
        shownEnd = view.originY + view.contentHeight
        shownHeight = view.height
        lastY = view.contentY
    }

    // Runs on any change of the content's end or the view's place. A list's end also moves as it
    // learns the heights of rows it has not made yet, so only the user's own scrolling lets the
    // room go, by as much as they scroll up. A view made taller shows more of what lies above, as
    // it should; one made shorter at its bottom at the same time (a line shown below it) keeps its
    // rows too.
    function follow() {
        if (!started || !view)
            return
        const end = view.originY + view.contentHeight
        if (view.moving) {
            if (view.contentY < lastY && keptRoom > 0)
                setRoom(Math.max(0, keptRoom - (lastY - view.contentY)))
        } else if (end < shownEnd - 0.5 && view.height <= shownHeight + 0.5 && end > shownY) {
            const wanted = shownY + view.height - (end + baseMargin)
            if (wanted > keptRoom + 0.5)
                setRoom(wanted)
            if (view.contentY < shownY - 0.5 && wanted > 0.5)
                view.contentY = shownY
        }
        lastY = view.contentY
    }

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
    }
    // After the frame's layout, before it is drawn.
    Connections {
        target: keeper.Window.window
        function onAfterAnimating() {
            if (keeper.started && keeper.view)
                keeper.remember()
        }
    }
}
