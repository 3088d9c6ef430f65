import QtQuick
import Vesk.Ui.Kit

// The kit's tooltip for `owner`, shown while the pointer is over it: for a tip declared beside its
// control rather than in it (a row's, a board cell's).
VeskToolTip {
    required property Item owner
    parent: owner
    visible: owner.hovered
}
