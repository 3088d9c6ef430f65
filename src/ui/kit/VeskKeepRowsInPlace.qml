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
    // Where the view stood, where its content ended and how high it was, as last seen.
    property real lastY: 0
    property real lastEnd: 0
    property real lastHeight: 0

    function setRoom(room) {
        keptRoom = room
        view.bottomMargin = baseMargin + room
    }

    // Runs on any change of the content's end or the view's place. A Flickable clamps its place
    // inside the change of its content's height, before it says the height changed, so the first
    // of the two to be heard still finds the place from before. A list's end also moves as it
    // learns the heights of rows it has not made yet, so only the user's own scrolling lets the
    // room go, by as much as they scroll up.
    function follow() {
        if (!started || !view)
            return
        const end = view.originY + view.contentHeight
        // A view made taller shows more of what lies above, as it should.
        const resized = view.height !== lastHeight
        lastHeight = view.height
        if (end < lastEnd - 0.5 && !resized && !view.moving) {
            const wanted = lastY + view.height - (end + view.bottomMargin)
            if (wanted > 0.5 && end > lastY) {
                setRoom(keptRoom + wanted)
                if (view.contentY < lastY)
                    view.contentY = lastY
            }
        }
        lastEnd = end
        if (view.moving && view.contentY < lastY && keptRoom > 0)
            setRoom(Math.max(0, keptRoom - (lastY - view.contentY)))
        lastY = view.contentY
    }

    Component.onCompleted: {
        if (!view)
            return
        baseMargin = view.bottomMargin
        lastY = view.contentY
        lastEnd = view.originY + view.contentHeight
        lastHeight = view.height
        started = true
    }

    Connections {
        target: keeper.view
        function onContentYChanged() { keeper.follow() }
        function onContentHeightChanged() { keeper.follow() }
        function onOriginYChanged() { keeper.follow() }
        function onHeightChanged() { keeper.follow() }
    }
}
