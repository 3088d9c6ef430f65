#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace vesk {

// The interface appearance; stored as "light" or "dark".
enum class VeskAppearance { lightClassic, darkLuxury };

QString toRaw(VeskAppearance appearance);
// Exact, case-sensitive "light" or "dark"; nothing otherwise.
std::optional<VeskAppearance> veskAppearanceFromRaw(const QString& raw);

// The named colours of one theme, plus the CSS custom properties of the narrative report.
struct VeskPalette {
    QColor accent;
    QColor accentHover;
    QColor success;
    QColor warning;
    QColor danger;
    QColor analysis;
    QColor info;
    QColor highlight;
    QColor windowBg;
    QColor sidebarBg;
    QColor cardBg;
    QColor cardHoverBg;
    QColor hoverBg;
    QColor selectedBg;
    QColor separator;
    QColor borderHover;
    QColor textPrimary;
    QColor textSecondary;
    QColor textMuted;
    QColor onAccent;
    QColor pillSubtleFill;
    QColor pillSubtleBorder;
    QColor cardGlow;
    // Declarations inside the report's ":root" rule: four lines, no line feed at the end.
    QString narrativeReportCSSRootInner;

    // The two fixed palettes, built once. Any thread.
    static const VeskPalette& lightClassic();
    static const VeskPalette& darkLuxury();

    bool operator==(const VeskPalette&) const = default;
};

// The one current palette of the process, from which every view reads its colours. Starts as the
// light palette; the settings store and the application shell select one by appearance. Main
// thread.
class VeskTheme {
public:
    VeskTheme() = delete;

    static const VeskPalette& palette();
    // The palette of an appearance.
    static const VeskPalette& palette(VeskAppearance appearance);
    // Makes the palette of `appearance` the current one. (The application-wide Qt palette follows
    // it through src/ui/shell/application_palette.h.)
    static void setAppearance(VeskAppearance appearance);
};

} // namespace vesk
