#include "app/login_item_manager.h"

#include "core/base/log.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"

namespace vesk {

std::optional<QString> LoginItemManager::syncStatus(const SettingsStore& settings, LoginItem& item)
{
    if (VeskConfig::isReleaseSmokeTest() || VeskConfig::isIsolatedTestBundle())
        return std::nullopt;
    const LoginItem::Status status = item.status();
    if (!settings.launchAtLogin()) {
        if (status == LoginItem::Status::enabled || status == LoginItem::Status::requiresApproval)
            return setEnabled(false, item);
        return std::nullopt;
    }
    if (!settings.hasCompletedOnboarding())
        return std::nullopt;
    // A missing launcher is tried too: the attempt names what is missing, where the switch shows
    // it, instead of a switch that reads on and does nothing.
    if (status == LoginItem::Status::disabled || status == LoginItem::Status::notFound)
        return setEnabled(true, item);
    return std::nullopt;
}

std::optional<QString> LoginItemManager::setEnabled(bool enabled, LoginItem& item)
{
    if (VeskConfig::isReleaseSmokeTest())
        return std::nullopt;
    QString error;
    const bool done = enabled ? item.enable(&error) : item.disable(&error);
    if (done)
        return std::nullopt;
    logLine(QStringLiteral("LoginItemManager"), QStringLiteral("设置登录项失败: ") + error);
    return error;
}

} // namespace vesk
