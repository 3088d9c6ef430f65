#include "app/login_item_manager.h"

#include "core/base/log.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"

namespace vesk {

void LoginItemManager::syncStatus(const SettingsStore& settings, LoginItem& item)
{
    if (VeskConfig::isReleaseSmokeTest() || VeskConfig::isIsolatedTestBundle())
        return;
    const LoginItem::Status status = item.status();
    if (!settings.launchAtLogin()) {
        if (status == LoginItem::Status::enabled || status == LoginItem::Status::requiresApproval)
            setEnabled(false, item);
        return;
    }
    if (!settings.hasCompletedOnboarding())
        return;
    if (status == LoginItem::Status::disabled)
        setEnabled(true, item);
}

void LoginItemManager::setEnabled(bool enabled, LoginItem& item)
{
    if (VeskConfig::isReleaseSmokeTest())
        return;
    QString error;
    const bool done = enabled ? item.enable(&error) : item.disable(&error);
    if (!done)
        logLine(QStringLiteral("LoginItemManager"), QStringLiteral("设置登录项失败: ") + error);
}

} // namespace vesk
