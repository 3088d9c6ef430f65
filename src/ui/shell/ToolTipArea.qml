import QtQuick
import Vesk.Ui.Kit

// A tooltip that follows its parent's hover; its text is plain, like every tip of the kit.
VeskToolTip {
    property bool hovered: false
    visible: hovered && text.length > 0
    delay: 600
}
