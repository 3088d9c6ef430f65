#pragma once

#include "core/base/preferences.h"

#include <QString>

#include <memory>

namespace vesk {

// The flag "the user finished the first-run wizard", read from the current store and copied once
// from the earlier product's key or domain. Any thread (Preferences is thread-safe).
class OnboardingPreferences {
public:
    static inline const QString completionKey = QStringLiteral("vesk_onboarding_done");
    static inline const QString legacyCompletionKey = QStringLiteral("quimbo_onboarding_done");

    // `current` is the running process's store; `legacy` the earlier product's domain, consulted
    // only to migrate the flag. Both must outlive this value.
    OnboardingPreferences(Preferences& current, Preferences* legacy = nullptr);

    Preferences& current() const { return *current_; }
    Preferences* legacy() const { return legacy_; }

    // The flag. The first read after an upgrade copies the earlier product's value into
    // completionKey; the legacy keys are never deleted.
    bool read() const;
    void write(bool done) const;
    // Stores an explicit false, so that a later read never falls back to the legacy key.
    void reset() const;

private:
    Preferences* current_;
    Preferences* legacy_;
};

// Builds the OnboardingPreferences of the running process: the store of VeskConfig, and the earlier
// product's suite "com.quimbo.app" except in smoke-test mode and in isolated test builds.
class OnboardingDefaults {
public:
    OnboardingDefaults() = delete;
    static OnboardingPreferences preferences();
};

} // namespace vesk
