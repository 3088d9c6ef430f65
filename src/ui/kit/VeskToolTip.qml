import QtQuick
import QtQuick.Controls

// A tooltip whose text is plain, for tips that repeat what someone else wrote (see VeskText). A
// long text wraps at a readable width inside the window instead of running past its edge, where
// the window would cut it just as the label it explains is cut.
ToolTip {
    id: tip
    readonly property real widest: Math.min(360, (tip.parent && tip.parent.Window.window ? tip.parent.Window.window.width : 400) - 24)
    width: Math.min(implicitWidth, widest)
    contentItem: VeskText {
        text: tip.text
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
