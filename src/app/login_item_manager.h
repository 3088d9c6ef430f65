#pragma once

#include "platform/login_item.h"

namespace vesk {

class SettingsStore;

// Keeps the launcher's login item in step with the launch-at-login switch. Main thread.
class LoginItemManager {
public:
    LoginItemManager() = delete;

    static inline const QString launcherIdentifier = QStringLiteral("com.vesk.app.launcher");

    // Registers the item when the switch is on and onboarding is complete, removes it when the
    // switch is off; an item waiting for approval is left alone while the switch is on. Does
    // nothing in a release smoke test or an isolated onboarding-test build.
    static void syncStatus(const SettingsStore& settings, LoginItem& item);
    // Failures are logged, never reported to the caller.
    static void setEnabled(bool enabled, LoginItem& item);
};

} // namespace vesk
