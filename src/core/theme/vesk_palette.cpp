#include "core/theme/vesk_palette.h"

#include <atomic>

namespace vesk {

namespace {

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QColor black(double opacity)
{
    return withOpacity(QColor(Qt::black), opacity);
}

QColor white(double opacity)
{
    return withOpacity(QColor(Qt::white), opacity);
}

VeskPalette makeLight()
{
    VeskPalette p;
    p.accent = rgb(0.788, 0.659, 0.486);
    p.accentHover = rgb(0.831, 0.722, 0.541);
    p.success = rgb(0.204, 0.78, 0.498);
    p.warning = rgb(0.924, 0.639, 0.101);
    p.danger = rgb(0.937, 0.325, 0.314);
    p.analysis = rgb(0.545, 0.361, 0.965);
    p.info = rgb(0.024, 0.588, 0.827);
    p.highlight = rgb(0.427, 0.459, 0.922);
    p.windowBg = rgb(0.969, 0.961, 0.949);
    p.sidebarBg = rgb(0.945, 0.937, 0.925);
    p.cardBg = rgb(1.0, 0.996, 0.992);
    p.cardHoverBg = rgb(0.949, 0.937, 0.925);
    p.hoverBg = black(0.045);
    p.selectedBg = withOpacity(p.accent, 0.16);
    p.separator = black(0.09);
    p.borderHover = black(0.14);
    p.textPrimary = rgb(0.11, 0.098, 0.09);
    p.textSecondary = rgb(0.294, 0.267, 0.247);
    p.textMuted = rgb(0.451, 0.424, 0.396);
    p.onAccent = rgb(0.15, 0.11, 0.08);
    p.pillSubtleFill = black(0.05);
    p.pillSubtleBorder = black(0.11);
    p.cardGlow = withOpacity(p.accent, 0.12);
    p.narrativeReportCSSRootInner = QStringLiteral(
        "  --bg: #f7f5f2; --bg-card: #fffefb; --bg-elevated: #f2efe9; --border: rgba(0,0,0,0.10);\n"
        "  --text-primary: #1c1917; --text-secondary: #57534e; --text-muted: #78716c;\n"
        "  --accent: #c9a87c; --accent-warm: #c9a87c; --accent-cool: #6366f1;\n"
        "  --accent-danger: #ef4444; --accent-teal: #059669;");
    return p;
}

VeskPalette makeDark()
{
    VeskPalette p;
    p.accent = rgb(0.788, 0.659, 0.486);
    p.accentHover = rgb(0.831, 0.722, 0.541);
    p.success = rgb(0.204, 0.78, 0.498);
    p.warning = rgb(0.984, 0.749, 0.141);
    p.danger = rgb(0.957, 0.447, 0.447);
    p.analysis = rgb(0.655, 0.545, 0.98);
    p.info = rgb(0.22, 0.741, 0.973);
    p.highlight = rgb(0.506, 0.549, 0.972);
    p.windowBg = rgb(0.027, 0.027, 0.043);
    p.sidebarBg = rgb(0.051, 0.051, 0.078);
    p.cardBg = rgb(0.071, 0.071, 0.11);
    p.cardHoverBg = rgb(0.094, 0.094, 0.145);
    p.hoverBg = white(0.03);
    p.selectedBg = withOpacity(p.accent, 0.1);
    p.separator = white(0.09);
    p.borderHover = white(0.14);
    p.textPrimary = rgb(0.91, 0.894, 0.871);
    p.textSecondary = rgb(0.725, 0.725, 0.805);
    p.textMuted = rgb(0.569, 0.569, 0.655);
    p.onAccent = rgb(0.027, 0.027, 0.043);
    p.pillSubtleFill = white(0.06);
    p.pillSubtleBorder = white(0.12);
    p.cardGlow = withOpacity(p.accent, 0.06);
    p.narrativeReportCSSRootInner = QStringLiteral(
        "  --bg: #07070b; --bg-card: #12121c; --bg-elevated: #181825; --border: rgba(255,255,255,0.09);\n"
        "  --text-primary: #e8e4de; --text-secondary: #b9b9cd; --text-muted: #9191a7;\n"
        "  --accent: #c9a87c; --accent-warm: #c9a87c; --accent-cool: #818cf8;\n"
        "  --accent-danger: #f47272; --accent-teal: #34c799;");
    return p;
}

std::atomic<const VeskPalette*>& currentPalette()
{
    static std::atomic<const VeskPalette*> current{&VeskPalette::lightClassic()};
    return current;
}

} // namespace

QString toRaw(VeskAppearance appearance)
{
    return appearance == VeskAppearance::darkLuxury ? QStringLiteral("dark") : QStringLiteral("light");
}

std::optional<VeskAppearance> veskAppearanceFromRaw(const QString& raw)
{
    if (raw == QLatin1String("light"))
        return VeskAppearance::lightClassic;
    if (raw == QLatin1String("dark"))
        return VeskAppearance::darkLuxury;
    return std::nullopt;
}

const VeskPalette& VeskPalette::lightClassic()
{
    static const VeskPalette palette = makeLight();
    return palette;
}

const VeskPalette& VeskPalette::darkLuxury()
{
    static const VeskPalette palette = makeDark();
    return palette;
}

const VeskPalette& VeskTheme::palette()
{
    return *currentPalette().load();
}

const VeskPalette& VeskTheme::palette(VeskAppearance appearance)
{
    return appearance == VeskAppearance::darkLuxury ? VeskPalette::darkLuxury() : VeskPalette::lightClassic();
}

void VeskTheme::setAppearance(VeskAppearance appearance)
{
    currentPalette().store(&palette(appearance));
}

} // namespace vesk
