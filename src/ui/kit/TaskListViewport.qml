import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit

// The scrolling container of task lists: a vertical scroll area whose column is laid out exactly at
// the visible width (the width less 24 points on each side, never below 0), so rows wrap instead of
// scrolling sideways. On the window colour.
Rectangle {
    id: viewport
    property real spacing: 12
    default property alias content: column.data
    readonly property real columnWidth: Math.max(width - 48, 0)

    color: VeskTheme.windowBg

    Flickable {
        id: flickable
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            objectName: "viewportColumn"
            x: 24
            y: 24
            width: viewport.columnWidth
            spacing: viewport.spacing
        }
    }
}
