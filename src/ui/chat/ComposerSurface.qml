import QtQuick
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The composer's card: its fill with a faint accent tint and a white sheen along the top, an outline
// that turns to the accent with keyboard focus over a drop shadow that deepens with it (eased over
// 0.2 s), a light that travels along the border while the assistant works (at most 30 times a
// second, still while the window is inactive) and, each time a message is sent, a flare rising from
// the bottom edge. The working light and the flare keep still while the desktop has animations off.
Item {
    id: surface
    property bool focused: false
    property bool working: false
    property int flareTrigger: 0
    property real cornerRadius: 16
    // Files dropped on the card come out here (only while `acceptsFiles`); accept the drop to take it.
    property bool acceptsFiles: false
    signal filesDropped(var urls, var drop)
    default property alias content: holder.data

    implicitHeight: holder.childrenRect.height
    // 0 unfocused, 1 focused: everything that focus changes follows it.
    property real focusAmount: focused ? 1 : 0
    Behavior on focusAmount {
        enabled: !VeskMotion.reduceMotion
        NumberAnimation { duration: 200; easing.type: Easing.OutQuad }
    }

    // The drop shadow: a blurred copy of the card's outline, drawn once per size for each look and
    // crossfaded with focus. A blur has no fine detail, so it is drawn at a quarter of the size and
    // scaled up: a sixteenth of the pixels to blur. The list holds constants only and each shadow
    // binds its share of the focus: a list that named focusAmount would be a new list at each step
    // of the fade, and the Repeater would make and paint both shadows again each time.
    Repeater {
        model: [{ opacity: 0.1, blur: 10, offset: 3, focused: false },
                { opacity: 0.22, blur: 18, offset: 7, focused: true }]
        Canvas {
            id: shadow
            required property var modelData
            objectName: "composerShadow"
            readonly property real margin: 30
            readonly property real reduction: 4
            x: -margin
            y: -margin
            width: (surface.width + 2 * margin) / reduction
            height: (surface.height + 2 * margin) / reduction
            transform: Scale { xScale: shadow.reduction; yScale: shadow.reduction }
            smooth: true
            opacity: modelData.focused ? surface.focusAmount : 1 - surface.focusAmount
            visible: opacity > 0.001
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onVisibleChanged: if (visible) requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const r = reduction
                ctx.shadowColor = Qt.rgba(0, 0, 0, modelData.opacity)
                ctx.shadowBlur = modelData.blur / r
                ctx.shadowOffsetY = modelData.offset / r
                ctx.fillStyle = VeskTheme.cardBg
                ctx.beginPath()
                ctx.roundedRect(margin / r, margin / r, surface.width / r, surface.height / r,
                                surface.cornerRadius / r, surface.cornerRadius / r)
                ctx.fill()
            }
        }
    }

    Rectangle {
        id: card
        anchors.fill: parent
        radius: surface.cornerRadius
        color: VeskTheme.cardBg
        clip: true
        // The top tint, from the accent to nothing at the middle.
        Rectangle {
            width: parent.width
            height: parent.height / 2
            radius: surface.cornerRadius
            gradient: Gradient {
                GradientStop { position: 0; color: VeskTheme.withOpacity(VeskTheme.accent, 0.02 + 0.035 * surface.focusAmount) }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        // The sheen: the top of a 1-point inner outline in white, fading out towards the middle.
        Item {
            width: parent.width
            height: Math.min(parent.height / 2, surface.cornerRadius * 2)
            clip: true
            opacity: 0.08 + 0.08 * surface.focusAmount
            Rectangle {
                width: parent.width
                height: card.height
                radius: surface.cornerRadius
                color: "transparent"
                border.width: 1
                border.color: "white"
            }
        }
        // The flare: an elliptical glow 44 points tall on the bottom edge, rising and fading.
        Canvas {
            id: flare
            visible: opacity > 0.001
            opacity: 0
            property real scaleY: 0.6
            width: parent.width
            height: 44
            y: parent.height - height
            transform: Scale { origin.y: flare.height; yScale: flare.scaleY }
            onWidthChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const w = width
                const h = height
                ctx.save()
                // An ellipse as wide as the card: a circle gradient stretched sideways.
                ctx.translate(w / 2, h)
                ctx.scale(w / (2 * h), 1)
                const glow = ctx.createRadialGradient(0, 0, 0.02 * h, 0, 0, 0.75 * 2 * h)
                const accent = VeskTheme.accent
                const highlight = VeskTheme.highlight
                glow.addColorStop(0, Qt.rgba(accent.r, accent.g, accent.b, 0.42))
                glow.addColorStop(0.5, Qt.rgba(highlight.r, highlight.g, highlight.b, 0.18))
                glow.addColorStop(1, "transparent")
                ctx.fillStyle = glow
                ctx.fillRect(-h * 2, -h, h * 4, h)
                ctx.restore()
            }
        }
    }
    // The outline, and the working light along it.
    Rectangle {
        anchors.fill: parent
        radius: surface.cornerRadius
        color: "transparent"
        border.width: surface.focused ? 1.25 : 1
        border.color: surface.focused ? VeskTheme.withOpacity(VeskTheme.accent, 0.48) : VeskTheme.separator
    }
    Canvas {
        id: ring
        anchors.fill: parent
        visible: surface.working
        // Seconds since the reference date (1 January 2001).
        property real t: Date.now() / 1000 - 978307200
        readonly property real phase: VeskMotion.reduceMotion ? 0.5 : Math.sin(t * Math.PI / 2.1) * 0.38 + 0.5
        onPhaseChanged: requestPaint()
        onWidthChanged: requestPaint()
        onVisibleChanged: if (visible) requestPaint()
        Timer {
            interval: 33
            repeat: true
            running: ring.visible && !VeskMotion.reduceMotion && surface.Window.active
            onTriggered: ring.t = Date.now() / 1000 - 978307200
        }
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const p = phase
            const w = Math.max(1, width)
            const accent = VeskTheme.accent
            const highlight = VeskTheme.highlight
            const light = ctx.createLinearGradient(0, 0, w, 0)
            light.addColorStop(Math.max(p - 0.25, 0), "transparent")
            light.addColorStop(p, Qt.rgba(accent.r, accent.g, accent.b, 0.85))
            light.addColorStop(Math.min(p + 0.06, 1), Qt.rgba(highlight.r, highlight.g, highlight.b, 0.75))
            light.addColorStop(Math.min(p + 0.28, 1), "transparent")
            ctx.strokeStyle = light
            ctx.lineWidth = 1.5
            ctx.beginPath()
            ctx.roundedRect(0.75, 0.75, w - 1.5, height - 1.5, surface.cornerRadius, surface.cornerRadius)
            ctx.stroke()
        }
    }

    onFlareTriggerChanged: {
        if (VeskMotion.reduceMotion)
            return
        flareMotion.stop()
        flare.opacity = 0.9
        flare.scaleY = 0.65
        flareMotion.start()
    }
    ParallelAnimation {
        id: flareMotion
        readonly property var curve: [0.16, 1, 0.3, 1, 1, 1]
        NumberAnimation { target: flare; property: "opacity"; to: 0; duration: 820; easing.type: Easing.Bezier; easing.bezierCurve: flareMotion.curve }
        NumberAnimation { target: flare; property: "scaleY"; to: 1.15; duration: 820; easing.type: Easing.Bezier; easing.bezierCurve: flareMotion.curve }
    }

    DropArea {
        anchors.fill: parent
        enabled: surface.acceptsFiles
        onDropped: (drop) => { if (drop.hasUrls && drop.urls.length > 0) surface.filesDropped(drop.urls, drop) }
    }
    Item {
        id: holder
        anchors.left: parent.left
        anchors.right: parent.right
        height: childrenRect.height
    }
}
