#pragma once

#include "platform/login_item.h"

#include <optional>

namespace vesk {

class SettingsStore;

// Keeps the launcher's login item in step with the launch-at-login switch. Main thread.
class LoginItemManager {
public:
    LoginItemManager() = delete;

    static inline const QString launcherIdentifier = QStringLiteral("com.vesk.app.launcher");

    // Registers the item when the switch is on and onboarding is complete (also when the launcher
    // cannot be found, so that the refusal says why), removes it when the
    // switch is off; an item waiting for approval is left alone while the switch is on. Does
    // nothing in a release smoke test or an isolated onboarding-test build. Returns the desktop's
    // refusal (also logged) for a screen to show; nothing when all went well.
    static std::optional<QString> syncStatus(const SettingsStore& settings, LoginItem& item);
    static std::optional<QString> setEnabled(bool enabled, LoginItem& item);
};

} // namespace vesk
