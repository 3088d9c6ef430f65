#include "app/update_manager.h"

#include "core/base/log.h"

namespace vesk {

UpdateManager::UpdateManager(QString shortVersion, QString buildNumber, QObject* parent)
    : QObject(parent)
    , shortVersion_(std::move(shortVersion))
    , buildNumber_(std::move(buildNumber))
{
}

void UpdateManager::setAutomaticallyChecksForUpdates(bool enabled)
{
    if (automaticallyChecks_ == enabled)
        return;
    automaticallyChecks_ = enabled;
    emit automaticallyChecksForUpdatesChanged();
}

QString UpdateManager::currentVersion() const
{
    const QString version = shortVersion_.isEmpty() ? QStringLiteral("?") : shortVersion_;
    const QString build = buildNumber_.isEmpty() ? QStringLiteral("?") : buildNumber_;
    return version + QStringLiteral(" (") + build + QLatin1Char(')');
}

QString UpdateManager::updateSourceNote() const
{
    return QStringLiteral("Vesk 的更新由系统的软件包管理器提供，请通过它检查和安装更新。");
}

QString UpdateManager::checkForUpdates()
{
    logLine(QStringLiteral("Vesk"), updateSourceNote());
    return updateSourceNote();
}

} // namespace vesk
