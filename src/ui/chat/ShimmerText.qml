import QtQuick
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The live status line: its text in the secondary colour with a highlight band that sweeps across
// the letters every 2.6 s. The band's place is a function of the clock, redrawn at most 30 times
// a second; it stands where it is while the window is inactive, and is not drawn at all while the
// desktop has animations off.
Item {
    id: shimmer
    property string text
    implicitWidth: base.implicitWidth
    implicitHeight: base.implicitHeight

    VeskText {
        id: base
        objectName: "statusLine"
        text: shimmer.text
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: VeskTheme.textSecondary
    }

    // Seconds since the reference date (1 January 2001).
    property real t: Date.now() / 1000 - 978307200
    readonly property real phase: (t % 2.6) / 2.6 * 1.7 - 0.6
    Timer {
        interval: 33
        repeat: true
        running: band.visible && shimmer.Window.active
        onTriggered: shimmer.t = Date.now() / 1000 - 978307200
    }

    // The band, seen only through a second copy of the letters: the copy is filled with it.
    Canvas {
        id: band
        visible: !VeskMotion.reduceMotion && shimmer.visible
        anchors.fill: base
        readonly property var state: [shimmer.phase, shimmer.text, width, height, VeskTheme.accent, VeskTheme.highlight]
        // Only what is seen is drawn.
        onStateChanged: if (visible) requestPaint()
        onVisibleChanged: if (visible) requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const w = Math.max(1, width)
            const start = shimmer.phase * w * 1.6
            const gradient = ctx.createLinearGradient(start, 0, start + 0.9 * w, 0)
            const accent = VeskTheme.accent
            gradient.addColorStop(0, "transparent")
            gradient.addColorStop(0.45, Qt.rgba(accent.r, accent.g, accent.b, 0.95))
            gradient.addColorStop(0.5, VeskTheme.highlight)
            gradient.addColorStop(0.55, Qt.rgba(accent.r, accent.g, accent.b, 0.95))
            gradient.addColorStop(1, "transparent")
            ctx.fillStyle = gradient
            // The family the text was given in the end (the canvas knows no aliases such as
            // "Sans Serif").
            ctx.font = "600 " + base.font.pixelSize + "px \"" + base.fontInfo.family + "\""
            ctx.textBaseline = "alphabetic"
            ctx.fillText(shimmer.text, 0, base.baselineOffset)
        }
    }
}
