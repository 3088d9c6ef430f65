import QtQuick
import Vesk.Ui.Kit

// The product's symbol, two interlocking open rings, stroked in the accent colour in a frame
// `width` wide and `width` / 1.6 high.
Canvas {
    id: mark
    implicitWidth: 30
    implicitHeight: width / 1.6
    height: width / 1.6
    property color strokeColor: VeskTheme.accent

    Accessible.role: Accessible.Graphic
    Accessible.name: L10n.string("Vesk 品牌标志")

    onStrokeColorChanged: requestPaint()
    onWidthChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const s = Math.min(height, width / 1.6)
        const left = width / 2 - 0.8 * s
        const cy = height / 2
        const r = 0.4 * s
        const gap = 48 * Math.PI / 180
        ctx.lineWidth = 0.055 * width
        ctx.lineCap = "butt"
        ctx.lineJoin = "round"
        ctx.strokeStyle = mark.strokeColor
        // Each ring runs 312 degrees through decreasing angles; the gaps face each other.
        ctx.beginPath()
        ctx.moveTo(left + 0.49 * s + r, cy)
        ctx.arc(left + 0.49 * s, cy, r, 0, gap, true)
        ctx.stroke()
        ctx.beginPath()
        ctx.moveTo(left + 1.11 * s - r, cy)
        ctx.arc(left + 1.11 * s, cy, r, Math.PI, Math.PI + gap, true)
        ctx.stroke()
    }
}
