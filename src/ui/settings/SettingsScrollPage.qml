import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit

// A scrolling settings page: its sections in one column at most 760 wide, 28 from every edge,
// kept at the left however wide the window is.
VeskScrollView {
    id: scroller
    default property alias content: column.data
    readonly property real columnWidth: column.width

    contentWidth: availableWidth
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AsNeeded

    Item {
        implicitWidth: scroller.availableWidth
        implicitHeight: column.implicitHeight + 56
        Column {
            id: column
            objectName: "pageColumn"
            x: 28
            y: 28
            width: Math.min(760, scroller.availableWidth - 56)
            spacing: 20
        }
    }
}
