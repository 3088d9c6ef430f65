import QtQuick
import Vesk.Ui.Kit

// A pill without an action of its own: `title` looked up in the running language, coloured by
// `kind`: "normal", "selectedAccent", "selectedSuccess" or "selectedNeutral".
Rectangle {
    id: pill
    property string title
    property string kind: "normal"

    readonly property color textColor: kind === "selectedAccent" ? VeskTheme.onAccent
                                     : kind === "selectedSuccess" ? "white"
                                     : kind === "selectedNeutral" ? VeskTheme.withOpacity(VeskTheme.textPrimary, 0.75)
                                     : VeskTheme.textSecondary
    readonly property color fillColor: kind === "selectedAccent" ? VeskTheme.accent
                                     : kind === "selectedSuccess" ? VeskTheme.success
                                     : kind === "selectedNeutral" ? VeskTheme.pillSubtleFill
                                     : VeskTheme.cardBg
    readonly property color strokeColor: kind === "selectedAccent" ? VeskTheme.accent
                                       : kind === "selectedSuccess" ? VeskTheme.success
                                       : kind === "selectedNeutral" ? VeskTheme.pillSubtleBorder
                                       : VeskTheme.separator

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 12
    radius: height / 2
    color: fillColor
    border.width: 1
    border.color: strokeColor

    VeskText {
        id: label
        anchors.centerIn: parent
        text: L10n.string(pill.title)
        font.pixelSize: 12
        font.weight: Font.Medium
        color: pill.textColor
    }
}
