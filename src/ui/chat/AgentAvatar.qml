import QtQuick
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The assistant's emblem in one of four looks: "hero" (56 points, the empty state), "gutter"
// (28, beside a reply), "thinking" (28, a streaming reply and the live turn's orb) and "chip" (16,
// the summary bar). A soft accent disc with its rim and halo, an orbit ring, two interlocking loops
// around a glowing core dot and, in the gutter looks, a status dot. The idle hero turns its ring
// once every 6 s and breathes; thinking spins every 1.6 s, breathes faster and sways. Its clock
// redraws at most 30 times a second and stands still while the emblem does not move, while its
// window is inactive and while the desktop has animations off. The pointer enlarges it a little; a
// click makes it hop.
Item {
    id: avatar
    property string mode: "gutter"
    property bool isThinking: false
    // The status dot's fill (gutter and thinking looks); transparent: none.
    property color statusColor: "transparent"

    readonly property var look: ({
        hero: { frame: 56, discOpacity: 0.20, discRadius: 42, rim: 1.2, halo: [0.18, 10, 3], ring: 54, ringWidth: 1.4,
                loop: 19, loopWidth: 2.5, loopOffset: 5.0, core: 5.2, sway: 1.8 },
        gutter: { frame: 28, discOpacity: 0.14, discRadius: 21, rim: 1.0, halo: [0.08, 4, 1], ring: 26, ringWidth: 1.3,
                  loop: 10.5, loopWidth: 1.65, loopOffset: 2.7, core: 3.2, sway: 1.8 },
        thinking: { frame: 28, discOpacity: 0.22, discRadius: 21, rim: 1.0, halo: [0.08, 4, 1], ring: 26, ringWidth: 1.3,
                    loop: 10.5, loopWidth: 1.65, loopOffset: 2.7, core: 3.2, sway: 1.8 },
        chip: { frame: 16, discOpacity: 0, discRadius: 0, rim: 0, halo: [0, 0, 0], ring: 15, ringWidth: 1.1,
                loop: 6.4, loopWidth: 1.2, loopOffset: 1.65, core: 2.2, sway: 1.0 }
    })[mode] || ({})
    readonly property bool animatedThinking: mode === "thinking" || isThinking
    readonly property bool drawsDisc: mode !== "chip"
    readonly property bool drawsRing: mode === "hero" || mode === "thinking" || isThinking
    readonly property bool drawsStatus: (mode === "gutter" || mode === "thinking") && statusColor.a > 0
    // The clock stands still while nothing here would move.
    readonly property bool moving: (mode === "hero" || animatedThinking) && !VeskMotion.reduceMotion
    readonly property bool lively: hovering || hopping || animatedThinking

    // Seconds since the reference date (1 January 2001), advanced by the clock.
    property real t: 0
    readonly property real spin: VeskMotion.reduceMotion ? 0 : animatedThinking ? 360 * ((t % 1.6) / 1.6)
                                 : mode === "hero" ? 360 * ((t % 6) / 6) : 0
    readonly property real breath: VeskMotion.reduceMotion ? 0 : animatedThinking ? Math.sin(Math.PI * t / 0.85)
                                   : mode === "hero" ? Math.sin(Math.PI * t / 2.2) : 0
    readonly property real sway: VeskMotion.reduceMotion || !animatedThinking ? 0 : (look.sway || 0) * Math.sin(Math.PI * t / 0.72)

    property bool hovering: false
    property bool hopping: false
    // 0 to 1, springing towards the hover and hop states.
    property real hoverAmount: hovering && !VeskMotion.reduceMotion ? 1 : 0
    property real hopAmount: hopping ? 1 : 0
    Behavior on hoverAmount {
        enabled: !VeskMotion.reduceMotion
        ChatSpring { response: 0.24; dampingFraction: 0.7 }
    }
    Behavior on hopAmount {
        enabled: !VeskMotion.reduceMotion
        ChatSpring { response: avatar.hopping ? 0.22 : 0.3; dampingFraction: avatar.hopping ? 0.52 : 0.68 }
    }

    implicitWidth: look.frame || 28
    implicitHeight: implicitWidth
    Accessible.ignored: true

    function now() { return Date.now() / 1000 - 978307200 }
    Component.onCompleted: t = now()

    Timer {
        interval: 33
        repeat: true
        running: avatar.moving && avatar.visible && avatar.Window.active
        onTriggered: avatar.t = avatar.now()
    }

    // The hit area is the circle inscribed in the frame.
    HoverHandler {
        id: hover
        onHoveredChanged: avatar.hovering = hovered && avatar.insideCircle(point.position)
        onPointChanged: avatar.hovering = hovered && avatar.insideCircle(point.position)
    }
    TapHandler {
        enabled: !VeskMotion.reduceMotion
        onTapped: (point) => { if (avatar.insideCircle(point.position)) avatar.hop() }
    }
    function insideCircle(p) {
        const r = width / 2
        return (p.x - r) * (p.x - r) + (p.y - r) * (p.y - r) <= r * r
    }
    function hop() {
        hopping = true
        hopReset.restart()
    }
    // Each click's own reset: a click during a hop does not lengthen it.
    Timer { id: hopReset; interval: 260; onTriggered: avatar.hopping = false }

    Canvas {
        id: canvas
        // Room for the halo and the glow around the frame.
        readonly property real margin: 16
        x: -margin
        y: -margin
        width: avatar.width + 2 * margin
        height: avatar.height + 2 * margin
        readonly property var state: [avatar.mode, avatar.isThinking, avatar.statusColor, avatar.spin, avatar.breath,
                                      avatar.sway, avatar.hoverAmount, avatar.hopAmount, avatar.lively,
                                      VeskTheme.accent, VeskTheme.highlight, VeskTheme.cardBg, VeskTheme.separator,
                                      VeskTheme.windowBg, avatar.width]
        onStateChanged: requestPaint()

        function rgba(color, opacity) { return Qt.rgba(color.r, color.g, color.b, color.a * opacity) }
        function circle(ctx, x, y, d) {
            ctx.beginPath()
            ctx.arc(x, y, d / 2, 0, 2 * Math.PI)
            ctx.closePath()
        }

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const L = avatar.look
            if (L.frame === undefined)
                return
            const s = avatar.width
            const c = margin + s / 2
            const accent = VeskTheme.accent
            const highlight = VeskTheme.highlight
            const h = avatar.hoverAmount
            const hop = avatar.hopAmount

            // 1. The base disc: a radial fill from the top-leading corner, its rim and its halo.
            // The halo and the core's glow are radial gradients that fade out over their blur
            // radius: a canvas's own blur costs a pass over every pixel at each redraw.
            if (avatar.drawsDisc) {
                const discOpacity = avatar.mode === "gutter" && avatar.isThinking ? 0.22 : L.discOpacity
                const halo = ctx.createRadialGradient(c, c + L.halo[2], s / 2 - L.halo[1] / 2, c, c + L.halo[2], s / 2 + L.halo[1])
                halo.addColorStop(0, rgba(accent, L.halo[0]))
                halo.addColorStop(1, rgba(accent, 0))
                ctx.fillStyle = halo
                circle(ctx, c, c + L.halo[2], s + 2 * L.halo[1])
                ctx.fill()
                const fill = ctx.createRadialGradient(margin, margin, 2, margin, margin, L.discRadius)
                fill.addColorStop(0, rgba(accent, discOpacity))
                fill.addColorStop(1, rgba(VeskTheme.cardBg, 0.95))
                ctx.fillStyle = fill
                circle(ctx, c, c, s)
                ctx.fill()
                const rim = ctx.createLinearGradient(margin, margin, margin + s, margin + s)
                rim.addColorStop(0, rgba(accent, avatar.lively ? 0.65 : 0.35 + 0.3 * h))
                rim.addColorStop(1, VeskTheme.separator)
                ctx.strokeStyle = rim
                ctx.lineWidth = L.rim
                circle(ctx, c, c, s - L.rim)
                ctx.stroke()
            }

            // 2. The orbit ring: an angular gradient turned by the spin (clockwise on screen;
            // Qt's conical gradient runs the other way, so its stops are mirrored).
            if (avatar.drawsRing) {
                ctx.save()
                ctx.translate(c, c)
                ctx.rotate(avatar.spin * Math.PI / 180)
                const ring = ctx.createConicalGradient(0, 0, 0)
                const bright = avatar.animatedThinking ? 0.88 : 0.55
                ring.addColorStop(0, rgba(accent, 0.05))
                ring.addColorStop(1 / 3, rgba(highlight, 0.65))
                ring.addColorStop(2 / 3, rgba(accent, bright))
                ring.addColorStop(1, rgba(accent, 0.05))
                ctx.strokeStyle = ring
                ctx.lineWidth = L.ringWidth
                ctx.lineCap = "butt"
                circle(ctx, 0, 0, L.ring)
                ctx.stroke()
                ctx.restore()
            }

            // 3. The emblem: turned, scaled and raised as a whole (a hop overrides the wobble).
            const b = avatar.breath
            const thinkingTurn = avatar.animatedThinking ? -2.5 * b : 0
            const turn = thinkingTurn + (14 - thinkingTurn) * hop
            const scale = (1 + 0.05 * h) + (1.12 - (1 + 0.05 * h)) * hop
            const lift = -0.8 * b + (-3 + 0.8 * b) * hop
            ctx.save()
            ctx.translate(c, c + lift)
            ctx.scale(scale, scale)
            ctx.rotate(turn * Math.PI / 180)
            const d = L.loop
            const o = L.loopOffset
            const leftY = -0.1 - 0.5 * b
            const left = ctx.createLinearGradient(-o - d / 2, leftY - d / 2, -o + d / 2, leftY + d / 2)
            left.addColorStop(0, highlight)
            left.addColorStop(1, accent)
            ctx.strokeStyle = left
            ctx.lineWidth = L.loopWidth
            circle(ctx, -o, leftY, d)
            ctx.stroke()
            const rightY = -0.1 + 0.5 * b
            const right = ctx.createLinearGradient(o + d / 2, rightY - d / 2, o - d / 2, rightY + d / 2)
            right.addColorStop(0, accent)
            right.addColorStop(1, rgba(accent, 0.65))
            ctx.strokeStyle = right
            circle(ctx, o, rightY, d)
            ctx.stroke()
            const dotX = avatar.sway + 0.8 * h
            const dotY = -0.4 * b + (-1.2 + 0.4 * b) * hop
            const glow = ctx.createRadialGradient(dotX, dotY, L.core / 2, dotX, dotY, L.core / 2 + 3)
            glow.addColorStop(0, rgba(accent, 0.9))
            glow.addColorStop(1, rgba(accent, 0))
            ctx.fillStyle = glow
            circle(ctx, dotX, dotY, L.core + 6)
            ctx.fill()
            ctx.fillStyle = highlight
            circle(ctx, dotX, dotY, L.core)
            ctx.fill()
            ctx.restore()

            // 4. The status dot on the rim, down and to the right.
            if (avatar.drawsStatus) {
                ctx.fillStyle = avatar.statusColor
                circle(ctx, c + 9.52, c + 9.52, 7)
                ctx.fill()
                ctx.strokeStyle = VeskTheme.windowBg
                ctx.lineWidth = 1.5
                ctx.stroke()
            }
        }
    }
}
