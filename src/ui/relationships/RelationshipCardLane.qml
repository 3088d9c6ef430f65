import QtQuick
import Vesk.Ui.Kit
import Vesk.Ui.Relationships

// A column of cards inside the page's one scrolling view, one card per row of `rows`. Every row has
// its place in the column, in the rows' order, so the column is as tall as its cards and Tab and
// Shift+Tab go through them as the page shows them; but only the cards within `reach` of the part
// of the page in view are made, and a card far from it goes again (a memory of thousands of people
// neither makes every card nor keeps every card made). A place keeps the height its card had when
// it went; a place whose card was never made is `guess` high (RelationshipScrollAnchor keeps what is
// in view in place as such a place above it takes its card's height). The keys coming to a place whose card
// is not made (Tab, Shift+Tab) make the card and go on to its first control, or its last for
// Shift+Tab; the page's focus follower brings it into view. The card the keys are in and those of
// its two neighbours stay made, so that the same control of the row that takes a removed row's
// place is there to take them.
// Place it outside any layout (in a positioner, or placed by hand): its height changes as it makes
// its cards, which inside a layout's pass would start the pass over.
Column {
    id: lane
    // The rows, one card each; null shows none.
    property CardRowList rows: null
    // The scrolling view the column lies in.
    property Flickable view: null
    // Makes a card: created with its row as `modelData` and the column's width.
    property Component card: null
    // How far beyond the part of the page in view, above and below, cards are made; they go once
    // they are farther than this and a view's height.
    property real reach: 200
    // The height of a place whose card was never made.
    property real guess: 120
    // The number of rows (of places).
    readonly property alias count: places.count
    spacing: 12

    // The places whose cards are made, and those of them made since the window's last frame: such
    // a card is still being laid out, so its place keeps the height it had, and it is not let go of.
    property var made: []
    property var fresh: []
    // Cards let go of, out of the scene, for the next places made: a card made anew costs more
    // than one handed another row.
    property var spare: []
    readonly property int spareLimit: 8
    property bool refreshing: false
    property bool again: false

    // The card at `index`, made if it was not.
    function cardAt(index) {
        const place = index >= 0 && index < places.count ? places.itemAt(index) : null
        if (!place)
            return null
        make(place)
        return place.card
    }

    function make(place) {
        if (place.card || !lane.card || !lane.rows)
            return
        const row = lane.rows.rowAt(place.index)
        // Owned by the column (a place goes with its row; its card may serve another row).
        let card = spare.pop()
        if (card) {
            card.modelData = row
            card.width = place.width
        } else {
            card = lane.card.createObject(lane, {modelData: row, width: place.width, visible: false})
        }
        if (!card)
            return
        card.parent = place
        card.visible = true
        place.settled = place.known < 0
        place.card = card
        // The card's controls are the stops now. (A place that has the keys stays one until they
        // move on: Qt keeps the stop of the item that has them.)
        if (!place.activeFocus)
            place.activeFocusOnTab = false
        made.push(place)
        fresh.push(place)
    }

    function release(place) {
        const card = place.card
        if (!card)
            return
        place.known = card.height
        place.card = null
        place.activeFocusOnTab = true
        spareCard(card)
    }

    // Out of the scene at once; kept for the next card made (a few), else deleted once the event
    // loop comes round.
    function spareCard(card) {
        // A control of it that held the keys keeps its focus through leaving the scene: handed to
        // another row and shown again, it would take the keys back from wherever they went. (Only
        // the controls: a loader or scope inside passes its focus on by design.)
        dropFocus(card)
        card.visible = false
        card.parent = null
        if (spare.length < spareLimit)
            spare.push(card)
        else
            card.destroy()
    }

    function dropFocus(item) {
        if (item.focus && item.activeFocusOnTab)
            item.focus = false
        const children = item.children
        for (let i = 0; i < children.length; ++i)
            dropFocus(children[i])
    }

    // The place whose card (or which itself) has the keys, or null.
    function focusedPlace() {
        for (let item = lane.Window.activeFocusItem; item; item = item.parent) {
            if (item.parent === lane && item.cardPlace === true)
                return item
        }
        return null
    }

    // The place of the row at `index`, or null.
    function placeAtIndex(index) {
        return index >= 0 && index < places.count ? places.itemAt(index) : null
    }

    // The place that lies across `y` of the column, or the first below it; null past the last.
    function placeAt(y) {
        const index = firstReaching(y)
        return index < places.count ? places.itemAt(index) : null
    }

    // The index of the first place whose bottom lies at or below `y` (in the column's coordinates).
    function firstReaching(y) {
        let low = 0
        let high = places.count
        while (low < high) {
            const middle = (low + high) >> 1
            const place = places.itemAt(middle)
            if (place && place.y + place.height < y)
                low = middle + 1
            else
                high = middle
        }
        return low
    }

    // Makes the cards in reach of the part in view and lets go of those far from it. It reads the
    // places where the column last laid them out, and never lays the column out itself (it may run
    // inside a layout's pass): the cards it makes push the places below down at the column's next
    // pass, which runs it again.
    function refresh() {
        if (refreshing) {
            again = true
            return
        }
        if (!view || !rows || width <= 0 || view.height <= 0 || !visible)
            return
        refreshing = true
        for (let pass = 0; pass < 3; ++pass) {
            again = false
            const shownTop = view.contentY - lane.mapToItem(view.contentItem, 0, 0).y
            const shownBottom = shownTop + view.height
            for (let i = firstReaching(shownTop - reach); i < places.count; ++i) {
                const place = places.itemAt(i)
                if (!place || place.y > shownBottom + reach)
                    break
                make(place)
            }
            const focused = focusedPlace()
            const keep = []
            if (focused) {
                for (const index of [focused.index - 1, focused.index, focused.index + 1]) {
                    const place = index >= 0 && index < places.count ? places.itemAt(index) : null
                    if (place) {
                        make(place)
                        keep.push(place)
                    }
                }
            }
            const far = reach + view.height
            const kept = []
            for (const place of made) {
                const out = place.y + place.height < shownTop - far || place.y > shownBottom + far
                if (out && fresh.indexOf(place) < 0 && keep.indexOf(place) < 0)
                    release(place)
                else
                    kept.push(place)
            }
            made = kept
            if (!again)
                break
        }
        refreshing = false
    }

    Repeater {
        id: places
        model: lane.rows
        // The place of one card: as high as its card, made or not, and while the card is not made
        // the Tab stop that stands for it.
        delegate: FocusEntry {
            id: place
            required property int index
            readonly property bool cardPlace: true
            property Item card: null
            // The height its card had when it was let go of; -1 while it was never made.
            property real known: -1
            // Whether its place follows the card's height (once a card made again is laid out).
            property bool settled: true
            width: lane.width
            height: place.card && place.settled ? place.card.height : place.known >= 0 ? place.known : lane.guess
            onWidthChanged: {
                if (place.card)
                    place.card.width = width
            }
            activeFocusOnTab: true
            // Moved on once the focus change that brought the keys here is over.
            onEntered: (direction) => Qt.callLater(() => {
                if (place.activeFocus)
                    lane.enter(place, direction < 0)
            })
            // A row removed: its card goes out of the scene with it.
            Component.onDestruction: {
                for (const list of [lane.made, lane.fresh]) {
                    const at = list.indexOf(place)
                    if (at >= 0)
                        list.splice(at, 1)
                }
                if (place.card)
                    lane.spareCard(place.card)
            }
        }
    }

    // The keys came to a place: its card is made and they go on to its first control, or its last.
    function enter(place, backward) {
        make(place)
        const inside = (item) => {
            for (let up = item; up; up = up.parent) {
                if (up === place)
                    return true
            }
            return false
        }
        const stops = []
        for (let next = place.nextItemInFocusChain(true); next && next !== place && inside(next) && stops.length < 500;
             next = next.nextItemInFocusChain(true))
            stops.push(next)
        const target = backward ? stops[stops.length - 1] : stops[0]
        if (!target)
            return
        target.forceActiveFocus(backward ? Qt.BacktabFocusReason : Qt.TabFocusReason)
        place.activeFocusOnTab = false
    }

    // A row whose content changed (a relation confirmed): its card, if made, shows it.
    Connections {
        target: lane.rows
        function onDataChanged(topLeft, bottomRight) {
            for (const place of lane.made) {
                if (place.card && place.index >= topLeft.row && place.index <= bottomRight.row)
                    place.card.modelData = lane.rows.rowAt(place.index)
            }
        }
    }
    Connections {
        target: lane.view
        function onContentYChanged() { lane.refresh() }
        function onHeightChanged() { lane.refresh() }
        // Something above the column grew or shrank, and moved it.
        function onContentHeightChanged() { lane.refresh() }
    }
    // The cards made since the last frame have been laid out by the next: their places follow them.
    Connections {
        target: lane.Window.window
        function onAfterAnimating() {
            if (lane.fresh.length === 0)
                return
            const settled = lane.fresh
            lane.fresh = []
            for (const place of settled)
                place.settled = true
            lane.refresh()
        }
    }
    onWidthChanged: refresh()
    onVisibleChanged: refresh()
    Component.onDestruction: {
        for (const card of spare)
            card.destroy()
    }
    onPositioningComplete: refresh()
}
