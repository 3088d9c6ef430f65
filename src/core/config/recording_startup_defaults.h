#pragma once

#include "core/base/preferences.h"

#include <QString>

namespace vesk {

// The two start-up switches in the preferences store, and the rule that an unset switch is on.
class RecordingStartupDefaults {
public:
    RecordingStartupDefaults() = delete;

    // Automatic start of a recording after launch.
    static inline const QString autoStartKey = QStringLiteral("vesk_auto_start");
    // Start of the application at login.
    static inline const QString launchAtLoginKey = QStringLiteral("vesk_launch_at_login");

    // The Boolean stored under `key` (a stored 0 or 1 counts as one); true when the key is absent
    // or holds anything else. Never writes.
    static bool isEnabled(const Preferences& preferences, const QString& key);
};

} // namespace vesk
