#pragma once

#include "core/base/notification_center.h"
#include "core/base/preferences.h"
#include "core/base/secret_store.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "core/gateway/model_gateway_session.h"
#include "core/theme/vesk_palette.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

// A settings store over in-memory preferences and secrets, on a manual clock, for the store itself
// and for what builds on it (key choice, vision-client factory, focus goals). Everything it replaces
// process-wide is put back afterwards.
class SettingsFixture : public ::testing::Test {
protected:
    static inline const QString kService = QStringLiteral("test.vesk");

    ~SettingsFixture() override
    {
        VeskConfig::replaceContextForTesting(nullptr);
        ModelGatewaySession::setShared(nullptr);
        VeskTheme::setAppearance(VeskAppearance::lightClassic);
    }

    std::unique_ptr<SettingsStore> makeStore()
    {
        SettingsStore::Dependencies d;
        d.preferences = &preferences;
        d.onboarding = OnboardingPreferences(preferences, &legacy);
        d.secrets = &secrets;
        d.secretService = kService;
        d.notifications = &notifications;
        d.clock = &clock;
        d.fullUserName = [this] { return fullName; };
        return std::make_unique<SettingsStore>(d);
    }

    // Makes ModelTransport::endpoint() present or absent.
    void configureGateway(bool present)
    {
        ProcessFacts facts;
        facts.build.bundleIdentifier = QStringLiteral("com.tandrel.vesk");
        if (present)
            facts.build.cloudApiUrl = QStringLiteral("https://gateway.example.com/");
        facts.applicationSupportFolder = home.path();
        facts.preferencesFolder = home.path();
        VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));
    }

    TempDir home;
    Preferences preferences;
    Preferences legacy;
    InMemorySecretStore secrets;
    NotificationCenter notifications;
    ManualClock clock;
    QString fullName;
};

} // namespace vesk::test
