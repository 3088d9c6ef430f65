#pragma once

// For tests that build the application state (tests/app, tests/main): a configuration of their own
// and the orderly end of what a test left running. Header only: tests/support itself does not
// link the application.

#include "app/app_state.h"
#include "core/base/secret_store.h"
#include "core/capture/recording_manager.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_language.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <optional>

namespace vesk::test {

// The user's keyring, which outlives a launch of the application: each launch gets a store that
// reads and writes the one the test keeps.
class LaunchKeyring final : public SecretStore {
public:
    explicit LaunchKeyring(InMemorySecretStore& keyring) : keyring_(keyring) {}
    SecretLookup read(const QString& service, const QString& account) override { return keyring_.read(service, account); }
    bool write(const QString& service, const QString& account, const QByteArray& value, QString* error) override
    {
        return keyring_.write(service, account, value, error);
    }
    bool remove(const QString& service, const QString& account, QString* error) override
    {
        return keyring_.remove(service, account, error);
    }

private:
    InMemorySecretStore& keyring_;
};

// Data and preferences in `home`, in a build with or without an account service.
inline void isolateApplication(const QString& home, std::optional<QString> cloudApiUrl = std::nullopt)
{
    ProcessFacts facts;
    facts.build.bundleIdentifier = QStringLiteral("com.tandrel.vesk");
    facts.build.cloudApiUrl = std::move(cloudApiUrl);
    facts.applicationSupportFolder = home;
    facts.preferencesFolder = home;
    VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));
}

// Stops a recording still running (its session saved), destroys `owner` (the state, or what owns
// it), wakes what still sleeps on `clock`, drops the isolated configuration and puts the language
// back to the tests' Chinese (an application started takes the system's, English under C.UTF-8).
template <typename Owner>
void endApplication(std::unique_ptr<Owner>& owner, AppState* state, ManualClock& clock)
{
    if (state && state->recording().isRecording()) {
        state->stopRecording(false);
        EXPECT_TRUE(spinUntil([&] { return state->pendingStops() == 0; }));
    }
    owner.reset();
    for (int i = 0; i < 60 && clock.sleeperCount() > 0; ++i)
        clock.advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    VeskConfig::replaceContextForTesting(nullptr);
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

} // namespace vesk::test
