import QtQuick
import Vesk.Ui.Kit

// A wrapping text as wide as its one line, down to `room`, where it wraps. The line is measured on
// a hidden twin that does not wrap: the wrapping text's own implicit width moves with the width it
// is given, and a width bound to it loops.
VeskText {
    id: fitted
    property real room
    readonly property real naturalWidth: natural.implicitWidth
    width: Math.min(natural.implicitWidth, room)
    wrapMode: Text.Wrap
    VeskText { id: natural; visible: false; text: fitted.text; font: fitted.font }
}
