import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit

// The card a VeskToolTip shows, made the first time the tip is wanted: a small card (card colour,
// hairline separator border) whose text is plain, for tips that repeat what someone else wrote
// (see VeskText). A long text wraps at a readable width inside the window instead of running past
// its edge, where the window would cut it just as the label it explains is cut.
ToolTip {
    id: tip
    // A tip holds nothing of the user's: it goes with any press beside the control it explains.
    // Escape is not among these: Qt would take the key for the tip, and the sheet or menu the user
    // meant it for would need a second one.
    closePolicy: Popup.CloseOnPressOutsideParent | Popup.CloseOnReleaseOutsideParent
    // It never has the keyboard, which stays where the user types: Escape closes it through this
    // on its way to what has the keys.
    PopupEscape { popup: tip }
    readonly property real widest: Math.min(360, (tip.parent && tip.parent.Window.window ? tip.parent.Window.window.width : 400) - 24)
    width: Math.min(implicitWidth, widest)
    margins: 6
    x: placement.x
    y: placement.y
    leftPadding: 8
    rightPadding: 8
    topPadding: 5
    bottomPadding: 5
    contentItem: VeskText {
        text: tip.text
        font.pixelSize: 11
        wrapMode: Text.Wrap
        color: VeskTheme.textPrimary
    }
    TipPlacement {
        id: placement
        popup: tip
    }
    // A tip goes when what it explains leaves the pointer's place (or is hidden): kept open, it lay
    // over what came there. One still waiting for its delay is called off, or it would open late
    // over whatever came there. It comes again with the next hover.
    TipOwnerWatch {
        owner: tip.parent
        popup: tip
    }
    background: Rectangle {
        radius: 6
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.separator
    }
}
