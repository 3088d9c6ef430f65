import QtQuick

// Two columns of equal width, a cell centred in the height of its row: a positioner, not a
// layout, which keeps the cells a Repeater took away until its next pass (a width change before
// that laid out the freed cells). Each cell binds its width to cellWidth(index).
Grid {
    id: grid
    // On whole pixels, the first column taking the odd one, as a layout places them.
    readonly property real firstWidth: Math.max(0, Math.round((width - columnSpacing) / 2))
    readonly property real secondWidth: Math.max(0, width - columnSpacing - firstWidth)
    function cellWidth(index) { return index % 2 === 0 ? firstWidth : secondWidth }
    columns: 2
    columnSpacing: 12
    rowSpacing: 12
    verticalItemAlignment: Grid.AlignVCenter
}
