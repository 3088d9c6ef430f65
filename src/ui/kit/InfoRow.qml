import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// A labelled value in two lines: a caption with its symbol (shown as given, not looked up) over a
// value the user can select and copy.
ColumnLayout {
    id: row
    property string label
    property string value
    property string icon

    spacing: 4

    RowLayout {
        spacing: 4
        VeskText {
            text: row.label
            font.pixelSize: 11
            color: VeskTheme.textSecondary
        }
        SystemSymbol {
            name: row.icon
            size: 11
            color: VeskTheme.textSecondary
        }
    }
    TextEdit {
        Layout.fillWidth: true
        text: row.value
        readOnly: true
        Accessible.role: Accessible.StaticText; Accessible.name: text
        selectByMouse: true
        selectByKeyboard: true
        wrapMode: TextEdit.Wrap
        font.pixelSize: 13
        color: VeskTheme.textPrimary
        selectionColor: VeskTheme.withOpacity(VeskTheme.accent, 0.35)
        selectedTextColor: VeskTheme.textPrimary
    }
}
