#include "main/connectors_page_actions.h"

#include "core/base/clock.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/delivery/blocking_clock.h"
#include "core/delivery/external_application_launcher.h"
#include "core/dispatch/agent_discovery_service.h"
#include "platform/platform_services.h"

#include <QFileInfo>
#include <QThreadPool>

#include <memory>

namespace vesk {

namespace {

AgentDiscoveryService discoveryFor(PlatformServices& platform)
{
    return AgentDiscoveryService(AgentDiscoveryService::Environment::current(), platform.accessibility.get(),
                                 platform.workspace.get());
}

// Opens the tool and waits until its first window is up; the failure's description otherwise.
QCoro::Task<std::optional<QString>> openTool(std::shared_ptr<ExternalApplicationLauncher> launcher, QString id)
{
    try {
        const QList<QUrl> noDocuments;
        const QStringList noArguments;
        co_await launcher->openApplication(id, noDocuments, true, noArguments);
        co_return std::nullopt;
    } catch (const ExternalApplicationLaunchError& error) {
        co_return DeliveryReason::shown(error.description());
    } catch (const std::exception& error) {
        co_return QString::fromUtf8(error.what());
    }
}

} // namespace

ConnectorsPageModel::Actions connectorsPageActions(PlatformServices& platform, std::function<void(AgentTarget)> installRunnerSkill)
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
    std::shared_ptr<ExternalApplicationLauncher> launcher;
    if (platform.workspace && platform.windowSystem) {
        launcher = std::make_shared<ExternalApplicationLauncher>(*platform.workspace, *platform.windowSystem,
                                                                 *QThreadPool::globalInstance(), systemClock(),
                                                                 systemBlockingClock());
    }
    actions.launch = [&platform, launcher, installRunnerSkill = std::move(installRunnerSkill)](
                         AgentTarget target) -> std::optional<QCoro::Task<std::optional<QString>>> {
        const std::optional<AgentInstallation> installation = discoveryFor(platform).discover(target);
        if (!installation || !installation->appPath || !launcher)
            return std::nullopt; // removed since the page was shown: nothing to say
        if (installRunnerSkill)
            installRunnerSkill(target);
        // On this desktop an application is its entry; the entry's id names it to the launcher.
        const QFileInfo entry(*installation->appPath);
        const QString id = entry.suffix() == QLatin1String("desktop") ? entry.completeBaseName() : installation->bundleIdentifier;
        return openTool(launcher, id);
    };
    return actions;
}

} // namespace vesk
