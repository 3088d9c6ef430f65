import QtQuick
import QtQuick.Controls

// A tooltip whose text is plain, for tips that repeat what someone else wrote (see VeskText).
ToolTip {
    id: tip
    contentItem: VeskText {
        text: tip.text
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
