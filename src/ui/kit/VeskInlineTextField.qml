import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit

// The one look of inline text entry: the text 12 points from the sides and 8 from top and bottom
// of a card-coloured box with a one-point separator outline; focus changes neither. The caller
// gives the placeholder, font and text, and an Accessible.name where there is no placeholder or it
// does not say what the field holds: a screen reader names the field by its placeholder otherwise,
// filled or not (the control itself only describes it so).
TextField {
    id: field
    Accessible.name: placeholderText
    leftPadding: 12
    rightPadding: 12
    topPadding: 8
    bottomPadding: 8
    color: VeskTheme.textPrimary
    placeholderTextColor: VeskTheme.textMuted
    selectionColor: VeskTheme.withOpacity(VeskTheme.accent, 0.35)
    selectedTextColor: VeskTheme.textPrimary
    font.pixelSize: 13
    background: Rectangle {
        radius: 8
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.separator
    }
    VeskFocusRing { target: field }
}
