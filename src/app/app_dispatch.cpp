#include "app/app_dispatch.h"

#include "core/base/background.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/config/l10n.h"
#include "core/delivery/agent_auto_submitter.h"
#include "core/delivery/agent_composer_filler.h"
#include "core/delivery/ax_action_bridge.h"
#include "core/delivery/blocking_clock.h"
#include "core/dispatch/agent_discovery_service.h"
#include "core/episodes/software_knowledge_query.h"
#include "core/planning/task_decomposition_context_resolver.h"
#include "core/recovery/agent_execution_recovery_coordinator.h"
#include "platform/platform_services.h"

#include <QDir>

namespace vesk {

AppDispatch::AppDispatch(Dependencies dependencies)
    : deps_(std::move(dependencies))
{
    pool_.setMaxThreadCount(8);
    PlatformServices& platform = *deps_.platform;
    launcher_ = std::make_unique<ExternalApplicationLauncher>(*platform.workspace, *platform.windowSystem, pool_,
                                                              *deps_.clock, systemBlockingClock());
    dispatcher_ = std::make_unique<AgentDispatcher>(AgentDispatcher::Dependencies{
        deps_.discovery, platform.workspace.get(), platform.clipboard.get(), launcher_.get(), deps_.clock, nullptr,
        deps_.discovery->environment().homeFolder});
    AgentDiscoveryService* discovery = deps_.discovery;
    sessionContext_ = std::make_unique<AgentSessionContext>(
        [environment = discovery->environment()](AgentTarget target) {
            // A copy of the discovery's folders: the search runs off the main thread.
            return AgentDiscoveryService(environment, nullptr).sessionDatabasePath(target);
        });

    AgentDispatcher* dispatcher = dispatcher_.get();
    AgentExecutionRecoveryCoordinator* recovery = deps_.recovery;
    const DeliveryDesktop desktop{*platform.accessibility, *platform.windowSystem, *platform.workspace,
                                  *platform.syntheticInput,  *platform.clipboard,    *launcher_,
                                  pool_,                     systemBlockingClock()};
    desktop_.emplace(desktop);
    Accessibility* accessibility = platform.accessibility.get();

    delivery_.executions = deps_.executions;
    delivery_.discovery = discovery;
    delivery_.clock = deps_.clock;
    delivery_.ledger = deps_.ledger;
    delivery_.stop = stop_.get_token();
    // A bus that gave no answer in time is no missing permission: the submitter asks again, and
    // says it was slow where it still gets no answer.
    delivery_.accessibilityGranted = [accessibility] {
        return accessibility && accessibility->access() != AccessibilityAccess::denied;
    };
    delivery_.openDeepLink = [dispatcher](QString prompt, AgentTarget target) -> QCoro::Task<void> {
        auto dispatching = dispatcher->dispatch(prompt, target);
        co_await std::move(dispatching);
    };
    delivery_.openWithClipboard = [dispatcher](QString prompt, AgentTarget target) {
        return dispatcher->openWithClipboard(prompt, target);
    };
    delivery_.appendToSession = [dispatcher](QString prompt, QString sessionID, AgentTarget target,
                                             AgentDispatcher::UpdateHandler onUpdate) {
        return dispatcher->appendToSession(prompt, sessionID, target, std::move(onUpdate));
    };
    delivery_.fillComposer = [desktop](QString prompt, AgentToolDescriptor descriptor) {
        return AgentComposerFiller(AXActionBridge(desktop)).fillInPool(prompt, descriptor);
    };
    delivery_.autoSubmit = [desktop](QString prompt, AgentTarget target) {
        return AXAgentAutoSubmitBoundary::submitInPool(AXActionBridge(desktop), prompt, target);
    };
    delivery_.requestMonitoring = [recovery](const QString& runID) {
        if (recovery)
            recovery->startMonitor(runID);
    };

    ExecutionControlCenter::Dependencies control;
    control.store = deps_.executions;
    control.clock = deps_.clock;
    control.isInstalled = [dispatcher](AgentTarget target) { return dispatcher->isInstalled(target); };
    control.openDeepLink = delivery_.openDeepLink;
    control.openWithClipboard = delivery_.openWithClipboard;
    control.appendToSession = [dispatcher](QString prompt, QString sessionID, AgentTarget target) {
        return dispatcher->appendToSession(prompt, sessionID, target, {});
    };
    control.interruptSession = [dispatcher](QString sessionID, AgentTarget target) {
        return dispatcher->interruptSession(sessionID, target);
    };
    control.startMonitor = delivery_.requestMonitoring;
    controls_ = std::make_unique<ExecutionControlCenter>(std::move(control));
    withdrawUnconfirmedRuns();
}

void AppDispatch::withdrawUnconfirmedRuns()
{
    // A hand-off waits for the user's yes only in a preview or a chat confirmation of this
    // launch; one an earlier launch left waiting can never be confirmed, and nothing of it left.
    QStringList waiting;
    for (const AgentExecutionRun& run : deps_.executions->runs())
        if (run.status() == AgentExecutionStatus::preparing || run.status() == AgentExecutionStatus::awaitingConfirmation)
            waiting.append(run.id());
    qint64 failed = 0;
    QString why;
    for (const QString& id : waiting) {
        try {
            deps_.executions->transition(id, AgentExecutionStatus::cancelled, AgentExecutionEvidenceSource::restoredState,
                                         QStringLiteral("上次退出时还没有确认发出，已取消"), std::nullopt, std::nullopt,
                                         deps_.clock->now());
        } catch (const std::exception& error) {
            // Left as it is on disk; the next launch tries again.
            logLine(QStringLiteral("AppDispatch"),
                    QStringLiteral("could not withdraw run %1: %2").arg(id, QString::fromUtf8(error.what())));
            if (failed++ == 0)
                why = QString::fromUtf8(error.what());
        }
    }
    // The run still reads as waiting for a yes that can never come: the user is told why.
    if (failed > 0)
        startupFailure_ = L10n::format(QStringLiteral("上次退出时留下的 %lld 个待确认执行没能取消：%@。下次启动时会再试。"), failed,
                                       L10n::string(why));
}

AppDispatch::~AppDispatch()
{
    stop_.request_stop();
    pool_.waitForDone();
}

QCoro::Task<QList<WorkItemActionCoordinator::DraftDispatchOutcome>>
AppDispatch::dispatchConfirmedDrafts(QList<ConversationDraftTask> drafts, QUuid sessionID,
                                     ConversationDispatchConfirmation confirmation, std::stop_token token)
{
    auto dispatching = WorkItemActionCoordinator::dispatchDrafts(delivery_, drafts, sessionID, confirmation, token);
    co_return co_await std::move(dispatching);
}

QCoro::Task<AppDispatch::Gathered> AppDispatch::gatherForDispatch(TimelineItem item, AgentTarget target,
                                                                  std::optional<TaskEpisode> episode,
                                                                  QList<SoftwareCapabilityProfile> profiles,
                                                                  QString analysisFolder, QTimeZone timeZone)
{
    // The session search reads the tools' own databases and the context reads the analyses: both
    // are file work, kept off the main thread. The context object outlives the pool's jobs (the
    // destructor waits for them).
    const AgentSessionContext* sessions = sessionContext_.get();
    auto work = [sessions, item, target, episode, profiles, analysisFolder, timeZone] {
        Gathered gathered;
        const std::optional<TaskDecompositionContext> context =
            TaskDecompositionContextResolver::resolve(item, episode, analysisFolder, timeZone);
        if (context)
            gathered.screenContext = context->text;
        const QStringList queries = context ? context->searchQueries : QStringList{item.title};
        gathered.recollections = sessions->recollections(queries, target, 2);
        gathered.softwareContext = SoftwareKnowledgeQuery::context(profiles, queries.join(QLatin1Char(' ')), 1600);
        return gathered;
    };
    QFuture<Gathered> gathering = runInPool(pool_, std::move(work));
    Gathered result = co_await gathering;
    co_return result;
}

QCoro::Task<QList<WorkItemActionCoordinator::DraftDispatchOutcome>> AppDispatch::nothingDispatched()
{
    co_return QList<WorkItemActionCoordinator::DraftDispatchOutcome>();
}

} // namespace vesk
