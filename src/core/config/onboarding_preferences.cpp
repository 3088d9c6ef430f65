#include "core/config/onboarding_preferences.h"

#include "core/config/vesk_config.h"

#include <mutex>

namespace vesk {

OnboardingPreferences::OnboardingPreferences(Preferences& current, Preferences* legacy)
    : current_(&current)
    , legacy_(legacy)
{
}

bool OnboardingPreferences::read() const
{
    if (const auto done = current_->boolValue(completionKey))
        return *done;
    std::optional<bool> migrated = current_->boolValue(legacyCompletionKey);
    if (!migrated && legacy_)
        migrated = legacy_->boolValue(legacyCompletionKey);
    if (!migrated)
        return false;
    current_->setBool(completionKey, *migrated);
    return *migrated;
}

void OnboardingPreferences::write(bool done) const
{
    current_->setBool(completionKey, done);
}

void OnboardingPreferences::reset() const
{
    current_->setBool(completionKey, false);
}

OnboardingPreferences OnboardingDefaults::preferences()
{
    Preferences& current = VeskConfig::preferences();
    if (VeskConfig::isReleaseSmokeTest() || VeskConfig::isIsolatedTestBundle())
        return OnboardingPreferences(current);
    // The earlier product's domain is opened once and kept for the life of the process.
    static std::once_flag once;
    static std::unique_ptr<Preferences> legacy;
    std::call_once(once, [] {
        legacy = Preferences::openSuite(QStringLiteral("com.quimbo.app"), VeskConfig::context()->facts().preferencesFolder);
    });
    return OnboardingPreferences(current, legacy.get());
}

} // namespace vesk
