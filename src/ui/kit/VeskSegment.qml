import QtQuick
import Vesk.Ui.Kit

// One segment of a segmented picker: a button that is a Tab stop, pressed by the pointer, Space,
// Return, Enter or an assistive program's press action, and read out as one of a group of choices
// with whether it is the one chosen (a tab sets its role to a page tab). The picker gives
// `selected`, the label (`text`), the look and what a press does, and `group`, what the choice
// belongs to, where the page shows that apart from the segments (a row's label: the editor's two
// rows of the same levels read "优先级：高" and "能量：高", not "高" twice).
VeskPressable {
    property bool selected
    property string group

    accessibleRole: Accessible.RadioButton
    accessibleCheckable: true
    accessibleChecked: selected
    Accessible.selected: selected
    Accessible.name: group !== "" ? L10n.format("%@：%@", [group, text]) : text
}
