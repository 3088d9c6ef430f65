import QtQuick
import QtQuick.Controls

// A tooltip that follows its parent's hover.
ToolTip {
    property bool hovered: false
    visible: hovered && text.length > 0
    delay: 600
}
