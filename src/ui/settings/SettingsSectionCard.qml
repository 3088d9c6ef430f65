import QtQuick
import Vesk.Ui.Kit

// One card of a settings page: the content stacked with no spacing of its own (the caller sets
// `spacing`), 20 points inside a rounded card-coloured frame with a hairline border, as wide as
// the page column.
Rectangle {
    id: card
    default property alias content: column.data
    property alias spacing: column.spacing
    readonly property real innerWidth: width - 40

    implicitHeight: column.implicitHeight + 40
    radius: 16
    color: VeskTheme.cardBg
    border.width: 1
    border.color: VeskTheme.separator

    Column {
        id: column
        x: 20
        y: 20
        width: card.innerWidth
        spacing: 0
    }
}
