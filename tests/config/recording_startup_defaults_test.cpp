#include "core/config/recording_startup_defaults.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(RecordingStartupDefaultsTest, OnlyAnExplicitFalseTurnsASwitchOff)
{
    const QString key = RecordingStartupDefaults::autoStartKey;
    EXPECT_EQ(key, QStringLiteral("vesk_auto_start"));
    EXPECT_EQ(RecordingStartupDefaults::launchAtLoginKey, QStringLiteral("vesk_launch_at_login"));

    Preferences preferences;
    EXPECT_TRUE(RecordingStartupDefaults::isEnabled(preferences, key));
    preferences.setBool(key, false);
    EXPECT_FALSE(RecordingStartupDefaults::isEnabled(preferences, key));
    preferences.setInteger(key, 0);
    EXPECT_FALSE(RecordingStartupDefaults::isEnabled(preferences, key));
    preferences.setDouble(key, 0.5);
    EXPECT_TRUE(RecordingStartupDefaults::isEnabled(preferences, key));
    preferences.setString(key, QStringLiteral("false"));
    EXPECT_TRUE(RecordingStartupDefaults::isEnabled(preferences, key));
    EXPECT_EQ(preferences.keys(), QStringList{key});
}

} // namespace
} // namespace vesk
