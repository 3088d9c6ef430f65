import QtQuick
import Vesk.Ui.Kit
import Vesk.Ui.Relationships

// Keeps what the page shows where it is when something above the part in view grows or shrinks
// before the next frame: a proposed relation confirmed leaves the banner, or an undo brings one
// back to it, while the page is scrolled past it; a card above is made and takes its own height in
// place of the one its place guessed. At each frame, once the window has laid it out, it notes the
// place of the card at the top of the part in view (of the first column in `lanes` that has one
// there, the column the keys are in first), with the place before it and the column, for when that
// card goes; when what it holds has moved in the page by the time the window has laid it out again,
// the view follows it by as much, so that no control moves under a pointer that has not. A change
// in view (what the top of the page shows, a card that grows) moves what lies below it, as it
// should, and at the page's top nothing is held. The user's own scrolling and a move the view is
// told to make go where they go: what to hold is noted again at the next frame. Placed inside the
// view.
Item {
    id: anchor
    property Flickable view: parent instanceof Flickable ? parent
                           : parent && parent.parent instanceof Flickable ? parent.parent : null
    // The columns (RelationshipCardLane) whose places may anchor the view, in order of preference.
    property var lanes: []
    visible: false

    // What is held, in order (the first still there counts), each with where it lay in the page.
    property var held: []

    function placeOf(item) {
        return item.mapToItem(view.contentItem, 0, 0).y
    }

    function inside(item, outer) {
        for (let up = item; up; up = up.parent) {
            if (up === outer)
                return true
        }
        return false
    }

    // The row keeper the view holds, if any: a move told through it is one it keeps.
    function keeperOf() {
        for (const children of [view.children, view.contentItem.children]) {
            for (let i = 0; i < children.length; ++i) {
                const child = children[i]
                if (child.view === view && typeof child.showAt === "function")
                    return child
            }
        }
        return null
    }

    // A card's place, the place before it and the column: the first of them still there when the
    // page has been laid out again counts (the card at the top may be the one that went).
    function hold(place) {
        const lane = place.parent
        const items = [place]
        const before = place.index > 0 ? lane.placeAtIndex(place.index - 1) : null
        if (before)
            items.push(before)
        items.push(lane)
        held = items.map(each => ({item: each, y: placeOf(each)}))
    }

    function note() {
        held = []
        // At the page's top what is shown starts there, however what lies in it grows.
        if (!view || view.contentY <= view.originY + 0.5)
            return
        const focused = view.Window.activeFocusItem
        const ordered = lanes.slice()
        ordered.sort((a, b) => (inside(focused, b) ? 1 : 0) - (inside(focused, a) ? 1 : 0))
        for (const lane of ordered) {
            if (!lane || !lane.visible || lane.height <= 0)
                continue
            const top = placeOf(lane)
            const place = lane.placeAt(view.contentY - top)
            if (place && top + place.y < view.contentY + view.height) {
                hold(place)
                return
            }
        }
    }

    function follow() {
        if (!view || view.moving)
            return
        const kept = held.find(each => each.item && each.item.parent && inside(each.item, view.contentItem))
        if (!kept)
            return
        const change = placeOf(kept.item) - kept.y
        if (Math.abs(change) <= 0.5)
            return
        for (const each of held) {
            if (each.item && each.item.parent)
                each.y = placeOf(each.item)
        }
        const y = Math.max(view.originY, view.contentY + change)
        const keeper = keeperOf()
        if (keeper)
            keeper.showAt(y)
        else
            view.contentY = y
    }

    Connections {
        target: anchor.view
        function onContentHeightChanged() { anchor.follow() }
    }
    Connections {
        target: anchor.Window.window
        // After the frame's layout: what the frame shows.
        function onAfterAnimating() { anchor.note() }
    }
    Repeater {
        model: anchor.lanes
        delegate: Item {
            required property var modelData
            Connections {
                target: modelData
                function onPositioningComplete() { anchor.follow() }
            }
        }
    }
}
