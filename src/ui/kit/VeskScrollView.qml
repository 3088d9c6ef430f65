import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Vesk.Ui.Kit

// The kit's scrolling view, with the kit's scroll bars placed where Qt's style places its own.
// Built on the template, not on the style's view: the style makes bars of its own, and a bar set
// over them leaves them in the view, parented and shown, following the kit's bars' `active`. After
// every wheel scroll they drew stray pills of their own (one along the foot where the horizontal
// bar is off, one at the top of the vertical bar's strip).
T.ScrollView {
    id: view
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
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
