import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit

// The kit's scrolling view: Qt's, with the kit's scroll bars, placed where Qt's style places its
// own (which take presses while they draw nothing).
ScrollView {
    id: view
    ScrollBar.vertical: VeskScrollBar {
        parent: view
        x: view.mirrored ? 0 : view.width - width
        y: view.topPadding
        height: view.availableHeight
        active: view.ScrollBar.horizontal.active
    }
    ScrollBar.horizontal: VeskScrollBar {
        parent: view
        x: view.leftPadding
        y: view.height - height
        width: view.availableWidth
        active: view.ScrollBar.vertical.active
    }
}
