#include "core/theme/vesk_palette.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(VeskPaletteTest, AppearancesAndTheirPalettes)
{
    EXPECT_EQ(veskAppearanceFromRaw(QStringLiteral("dark")), VeskAppearance::darkLuxury);
    EXPECT_EQ(veskAppearanceFromRaw(QStringLiteral("light")), VeskAppearance::lightClassic);
    for (const char* raw : {"Dark", "system", " dark", "dark "})
        EXPECT_EQ(veskAppearanceFromRaw(QString::fromUtf8(raw)), std::nullopt) << raw;
    EXPECT_EQ(toRaw(VeskAppearance::darkLuxury), QStringLiteral("dark"));

    EXPECT_EQ(&VeskTheme::palette(), &VeskPalette::lightClassic());
    VeskTheme::setAppearance(VeskAppearance::darkLuxury);
    EXPECT_EQ(&VeskTheme::palette(), &VeskPalette::darkLuxury());
    VeskTheme::setAppearance(VeskAppearance::lightClassic);
    EXPECT_EQ(&VeskTheme::palette(), &VeskPalette::lightClassic());
}

TEST(VeskPaletteTest, FixedValues)
{
    const VeskPalette& light = VeskPalette::lightClassic();
    const VeskPalette& dark = VeskPalette::darkLuxury();
    EXPECT_EQ(light.accent, dark.accent);
    EXPECT_EQ(light.accentHover, dark.accentHover);
    EXPECT_EQ(light.success, dark.success);
    EXPECT_EQ(dark.onAccent, dark.windowBg);
    EXPECT_EQ(light.accent.name(), QStringLiteral("#c9a87c"));
    EXPECT_EQ(dark.windowBg.name(), QStringLiteral("#07070b"));
    EXPECT_NEAR(light.selectedBg.alphaF(), 0.16, 0.005);
    EXPECT_EQ(light.selectedBg.rgb(), light.accent.rgb());
    EXPECT_NEAR(dark.hoverBg.alphaF(), 0.03, 0.005);
    EXPECT_EQ(dark.hoverBg.rgb(), QColor(Qt::white).rgb());

    EXPECT_EQ(light.narrativeReportCSSRootInner.size(), 286);
    EXPECT_EQ(dark.narrativeReportCSSRootInner.size(), 292);
    for (const VeskPalette* p : {&light, &dark}) {
        EXPECT_EQ(p->narrativeReportCSSRootInner.count(QLatin1Char('\n')), 3);
        EXPECT_FALSE(p->narrativeReportCSSRootInner.endsWith(QLatin1Char('\n')));
    }
}

} // namespace
} // namespace vesk
