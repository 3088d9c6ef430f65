import QtQuick
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The busy mark of a running conversation: an accent arc turning once every 0.9 s, its angle taken
// from the clock so every glyph on screen turns in step; a still 5-point dot while the desktop has
// animations off. Hidden from accessibility (the row says it).
Item {
    id: glyph
    implicitWidth: 7
    implicitHeight: 7
    Accessible.ignored: true

    Rectangle {
        objectName: "stillGlyph"
        visible: VeskMotion.reduceMotion
        anchors.centerIn: parent
        width: 5
        height: 5
        radius: 2.5
        color: VeskTheme.accent
    }
    Canvas {
        id: arc
        objectName: "spinningGlyph"
        visible: !VeskMotion.reduceMotion
        anchors.fill: parent
        property color stroke: VeskTheme.accent
        onStrokeChanged: requestPaint()
        onPaint: {
            const context = getContext("2d")
            context.reset()
            context.strokeStyle = stroke
            context.lineWidth = 1.5
            context.lineCap = "round"
            context.beginPath()
            context.arc(width / 2, height / 2, width / 2 - 0.75, 0, 0.3 * 2 * Math.PI)
            context.stroke()
        }
    }
    // At most 30 redraws a second; the epoch's offset from the reference date is a whole number
    // of turns, so the angle is the same as if counted from there.
    Timer {
        interval: 33
        repeat: true
        running: glyph.visible && arc.visible
        triggeredOnStart: true
        onTriggered: arc.rotation = (Date.now() % 900) / 900 * 360
    }
}
