import QtQuick
import Vesk.Ui.Kit

// The kit's tooltip for `owner`, made while the pointer is over it and kept until it has faded: a
// tip is a popup of its own, too dear to make for every row in view. Whether it is still showing
// is told by the tip's signals, never read back from the tip the loader made (a loader whose
// `active` reads its own item loops).
Loader {
    id: loader
    required property Item owner
    property string text
    property int delay: 0
    property bool showing: false
    active: owner.hovered || showing
    sourceComponent: VeskToolTip {
        parent: loader.owner
        visible: loader.owner.hovered
        delay: loader.delay
        text: loader.text
        onOpened: loader.showing = true
        onClosed: loader.showing = false
    }
}
