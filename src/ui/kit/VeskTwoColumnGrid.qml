import QtQuick

// Two columns of equal width, the two cells of a row as tall as the taller, from one top (a card
// whose subtitle wraps to one more line beside one that does not): a positioner, not a layout,
// which keeps the cells a Repeater took away until its next pass (a width change before that laid
// out the freed cells). Each cell binds its width to cellWidth(index) and its height to
// cellHeight(index), and has an `index`.
Grid {
    id: grid
    // On whole pixels, the first column taking the odd one, as a layout places them.
    readonly property real firstWidth: Math.max(0, Math.round((width - columnSpacing) / 2))
    readonly property real secondWidth: Math.max(0, width - columnSpacing - firstWidth)
    function cellWidth(index) { return index % 2 === 0 ? firstWidth : secondWidth }
    function cellHeight(index) {
        let tallest = 0
        for (let i = 0; i < children.length; ++i) {
            const cell = children[i]
            if (cell.visible && cell.index !== undefined && Math.floor(cell.index / 2) === Math.floor(index / 2))
                tallest = Math.max(tallest, cell.implicitHeight)
        }
        return tallest
    }
    columns: 2
    columnSpacing: 12
    rowSpacing: 12
    verticalItemAlignment: Grid.AlignTop
}
