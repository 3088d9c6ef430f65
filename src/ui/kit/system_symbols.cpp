#include "ui/kit/system_symbols.h"

#include <QHash>

namespace vesk {

QString SystemSymbols::glyphFor(const QString& symbolName)
{
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("square.grid.2x2"), QStringLiteral("\u25a6")},
        {QStringLiteral("briefcase"), QStringLiteral("\u2699")},
        {QStringLiteral("target"), QStringLiteral("\u25ce")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("\u25f7")},
        {QStringLiteral("lightbulb"), QStringLiteral("\u263c")},
        {QStringLiteral("lightbulb.max"), QStringLiteral("\u263c")},
        {QStringLiteral("chart.pie"), QStringLiteral("\u25d4")},
        {QStringLiteral("brain.head.profile"), QStringLiteral("\u2726")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("\u2713")},
        {QStringLiteral("video"), QStringLiteral("\u25b6")},
        {QStringLiteral("chart.bar.fill"), QStringLiteral("\u2630")},
        {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("\u2197")},
        {QStringLiteral("square.grid.3x3.topleft.filled"), QStringLiteral("\u25a3")},
        {QStringLiteral("gauge.with.dots.needle.33percent"), QStringLiteral("\u25f4")},
        {QStringLiteral("lock.fill"), QStringLiteral("\u22a0")},
        {QStringLiteral("arrow.up.circle.fill"), QStringLiteral("\u2b06")},
        {QStringLiteral("xmark"), QStringLiteral("\u2715")},
        {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("\u25a4")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("\u21bb")},
        {QStringLiteral("photo"), QStringLiteral("\u25a8")},
        {QStringLiteral("stop.circle.fill"), QStringLiteral("\u25a0")},
        {QStringLiteral("record.circle"), QStringLiteral("\u25c9")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("\u263a")},
        {QStringLiteral("brain"), QStringLiteral("\u2726")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("\u26a0")},
        {QStringLiteral("clock"), QStringLiteral("\u25f7")},
        {QStringLiteral("macwindow"), QStringLiteral("\u25a2")},
        {QStringLiteral("gearshape"), QStringLiteral("\u2699")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("\u21ea")},
        {QStringLiteral("sun.max"), QStringLiteral("\u2600")},
        {QStringLiteral("checklist"), QStringLiteral("\u2611")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("\u21c4")},
        {QStringLiteral("person"), QStringLiteral("\u263a")},
        {QStringLiteral("person.text.rectangle"), QStringLiteral("\u25ad")},
        {QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("\u21e5")},
        {QStringLiteral("link"), QStringLiteral("\u26af")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("\u26a0")},
        {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("\u26a0")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("\u2714")},
        {QStringLiteral("largecircle.fill.circle"), QStringLiteral("\u25c9")},
        {QStringLiteral("circle"), QStringLiteral("\u25cb")},
        {QStringLiteral("checkmark.square.fill"), QStringLiteral("\u2611")},
        {QStringLiteral("square"), QStringLiteral("\u2610")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("\u2630")},
        {QStringLiteral("hand.raised"), QStringLiteral("\u2691")},
        {QStringLiteral("hand.raised.fill"), QStringLiteral("\u2691")},
        {QStringLiteral("rectangle.dashed.badge.record"), QStringLiteral("\u2b1a")},
        {QStringLiteral("bubble.left.and.text.bubble.right"), QStringLiteral("\u2709")},
        {QStringLiteral("lock.shield"), QStringLiteral("\u22a0")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("\u2b07")},
        {QStringLiteral("person.crop.circle.badge.checkmark"), QStringLiteral("\u263a")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("\u2713")},
        {QStringLiteral("circle.dashed"), QStringLiteral("\u25cc")},
        {QStringLiteral("chevron.right"), QStringLiteral("\u203a")},
        {QStringLiteral("person.badge.key"), QStringLiteral("\u263a")},
        {QStringLiteral("sidebar.left"), QStringLiteral("\u25a5")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("\u2716")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("\u2750")},
        // The connectors page: cards, banner tiles and status marks.
        {QStringLiteral("plus.circle"), QStringLiteral("\u2295")},
        {QStringLiteral("bubble.left.and.bubble.right.fill"), QStringLiteral("\u2709")},
        {QStringLiteral("message.fill"), QStringLiteral("\u2709")},
        {QStringLiteral("hammer.fill"), QStringLiteral("\u2692")},
        {QStringLiteral("paperplane.fill"), QStringLiteral("\u27a4")},
        {QStringLiteral("number"), QStringLiteral("#")},
        {QStringLiteral("line.horizontal.star.fill"), QStringLiteral("\u2605")},
        {QStringLiteral("calendar"), QStringLiteral("\u25a6")},
        {QStringLiteral("doc.text.fill"), QStringLiteral("\u2630")},
        {QStringLiteral("arrow.up.right.square"), QStringLiteral("\u2197")},
        {QStringLiteral("arrow.right"), QStringLiteral("\u2192")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("\u2315")},
        {QStringLiteral("wand.and.stars"), QStringLiteral("\u2727")},
        {QStringLiteral("chevron.down"), QStringLiteral("\u25be")},
        {QStringLiteral("line.3.horizontal.decrease"), QStringLiteral("\u2261")},
        {QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("\u2261")},
        {QStringLiteral("mic.fill"), QStringLiteral("\u266a")},
        {QStringLiteral("mic"), QStringLiteral("\u266a")},
        {QStringLiteral("paperplane"), QStringLiteral("\u27a4")},
    };
    return glyphs.value(symbolName, QStringLiteral("\u2022"));
}

QString SystemSymbols::fontFamily()
{
    return QStringLiteral("DejaVu Sans");
}

} // namespace vesk
