import QtQuick
import Vesk.Ui.Kit

// One segment of a segmented picker: a button that is a Tab stop, pressed by the pointer, Space,
// Return, Enter or an assistive program's press action, and read out with whether it is the one
// chosen. The picker gives `selected`, the label (`text`), the look and what a press does.
VeskPressable {
    property bool selected

    accessibleCheckable: true
    accessibleChecked: selected
    Accessible.selected: selected
}
