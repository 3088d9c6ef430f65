#include "core/config/recording_startup_defaults.h"

namespace vesk {

bool RecordingStartupDefaults::isEnabled(const Preferences& preferences, const QString& key)
{
    if (const auto stored = preferences.boolValue(key))
        return *stored;
    if (const auto number = preferences.doubleValue(key)) {
        if (*number == 0.0 || *number == 1.0)
            return *number == 1.0;
    }
    return true;
}

} // namespace vesk
