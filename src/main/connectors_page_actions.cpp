#include "main/connectors_page_actions.h"

#include "core/dispatch/agent_discovery_service.h"
#include "platform/platform_services.h"

#include <QFileInfo>

namespace vesk {

namespace {

AgentDiscoveryService discoveryFor(PlatformServices& platform)
{
    return AgentDiscoveryService(AgentDiscoveryService::Environment::current(), platform.accessibility.get());
}

} // namespace

ConnectorsPageModel::Actions connectorsPageActions(PlatformServices& platform)
{
    ConnectorsPageModel::Actions actions;
    actions.installedTargets = [&platform] {
        const QMap<AgentTarget, AgentInstallation> found = discoveryFor(platform).installations();
        return QList<AgentTarget>(found.keyBegin(), found.keyEnd());
    };
    actions.capabilitySnapshot = [&platform](AgentTarget target) -> std::optional<AgentCapabilitySnapshot> {
        const AgentDiscoveryService discovery = discoveryFor(platform);
        if (const std::optional<AgentInstallation> installation = discovery.discover(target))
            return discovery.snapshot(*installation);
        return std::nullopt;
    };
    actions.launch = [&platform](AgentTarget target) -> std::optional<QCoro::Task<std::optional<QString>>> {
        const std::optional<AgentInstallation> installation = discoveryFor(platform).discover(target);
        if (!installation || !installation->appPath || !platform.workspace)
            return std::nullopt; // removed since the page was shown: nothing to say
        // On this desktop an application is its entry; the entry's id names it to the launcher.
        const QFileInfo entry(*installation->appPath);
        const QString id = entry.suffix() == QLatin1String("desktop") ? entry.completeBaseName() : installation->bundleIdentifier;
        Workspace::LaunchOptions options;
        options.activate = true;
        const std::optional<qint64> pid = platform.workspace->launchApplication(id, options);
        return [](bool started) -> QCoro::Task<std::optional<QString>> {
            if (started)
                co_return std::nullopt;
            co_return QStringLiteral("系统没有返回目标应用的启动进程");
        }(pid.has_value());
    };
    return actions;
}

} // namespace vesk
