#include "ui/shell/application_palette.h"

#include "core/base/preferences.h"
#include "core/base/secret_store.h"
#include "core/config/settings_store.h"
#include "core/base/notification_center.h"

#include "support/manual_clock.h"

#include <QGuiApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class ApplicationPaletteTest : public ::testing::Test {
protected:
    ~ApplicationPaletteTest() override
    {
        QGuiApplication::setPalette(QPalette());
        VeskTheme::setAppearance(VeskAppearance::lightClassic);
    }

    static QColor applied(QPalette::ColorRole role) { return QGuiApplication::palette().color(role); }
};

TEST_F(ApplicationPaletteTest, AppliesTheColoursOfEachAppearance)
{
    for (const auto appearance : {VeskAppearance::darkLuxury, VeskAppearance::lightClassic}) {
        SCOPED_TRACE(toRaw(appearance).toStdString());
        const VeskPalette& p = VeskTheme::palette(appearance);
        ApplicationPalette::apply(appearance);
        EXPECT_EQ(applied(QPalette::Window), p.windowBg);
        EXPECT_EQ(applied(QPalette::WindowText), p.textPrimary);
        EXPECT_EQ(applied(QPalette::Base), p.cardBg);
        EXPECT_EQ(applied(QPalette::Button), p.cardHoverBg);
        EXPECT_EQ(applied(QPalette::PlaceholderText), p.textMuted);
        EXPECT_EQ(applied(QPalette::Highlight), p.accent);
        EXPECT_EQ(applied(QPalette::HighlightedText), p.onAccent);
        EXPECT_EQ(applied(QPalette::Link), p.accent);
    }
}

TEST_F(ApplicationPaletteTest, FollowsTheStoredAppearance)
{
    Preferences preferences;
    Preferences legacy;
    InMemorySecretStore secrets;
    NotificationCenter notifications;
    ManualClock clock;
    preferences.setString(QStringLiteral("vesk_appearance"), QStringLiteral("dark"));
    SettingsStore::Dependencies d;
    d.preferences = &preferences;
    d.onboarding = OnboardingPreferences(preferences, &legacy);
    d.secrets = &secrets;
    d.notifications = &notifications;
    d.clock = &clock;
    d.fullUserName = [] { return QString(); };
    SettingsStore settings(d);

    ApplicationPalette::follow(settings);
    EXPECT_EQ(applied(QPalette::Window), VeskPalette::darkLuxury().windowBg);
    settings.setAppearance(VeskAppearance::lightClassic);
    EXPECT_EQ(applied(QPalette::Window), VeskPalette::lightClassic().windowBg);
    settings.setAppearanceRaw(QStringLiteral("dark"));
    EXPECT_EQ(applied(QPalette::Text), VeskPalette::darkLuxury().textPrimary);
}

} // namespace
} // namespace vesk
