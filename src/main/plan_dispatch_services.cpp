#include "main/plan_dispatch_services.h"

#include "app/app_dispatch.h"
#include "app/app_state.h"
#include "core/automation/agent_loop_manager.h"
#include "core/base/clock.h"
#include "core/config/vesk_config.h"
#include "core/dispatch/agent_discovery_service.h"
#include "core/episodes/knowledge_base_store.h"
#include "core/episodes/software_knowledge_query.h"
#include "core/episodes/software_knowledge_store.h"
#include "core/episodes/task_episode_loop.h"
#include "core/recovery/agent_execution_recovery_coordinator.h"
#include "core/timeline/timeline_store.h"

#include <QPointer>

namespace vesk {

PlanDispatchModel::Services planDispatchServices(AppState& state)
{
    const QPointer<AppState> app(&state);
    PlanDispatchModel::Services s;
    s.executions = &state.agentExecutions();
    s.clock = &state.clock();
    s.delivery = state.agentDispatch().delivery();
    s.buildPackage = [app](const TimelineItem& item, const QString& runID,
                           const QList<AgentSessionRecollection>& recollections,
                           const std::optional<QString>& knowledgeContext,
                           const std::optional<QString>& observedContext) {
        return app->agentDispatch().dispatcher().buildExecutionPackage(item, runID, recollections, knowledgeContext,
                                                                        observedContext, app->clock().now());
    };
    s.gather = [app](TimelineItem item, AgentTarget target) -> QCoro::Task<PlanDispatchModel::Gathered> {
        PlanDispatchModel::Gathered out;
        if (!app)
            co_return out;
        std::optional<TaskEpisode> episode = app->taskEpisodes().episode(item.id);
        QList<SoftwareCapabilityProfile> profiles =
            app->softwareKnowledge().profiles(SoftwareKnowledgeQuery::observationWindow);
        auto gathering = app->agentDispatch().gatherForDispatch(item, target, std::move(episode), std::move(profiles),
                                                                 VeskConfig::analysisDirectory(),
                                                                 app->timeline().timeZone());
        AppDispatch::Gathered gathered = co_await std::move(gathering);
        out.recollections = gathered.recollections;
        out.screenContext = gathered.screenContext;
        out.softwareContext = gathered.softwareContext;
        co_return out;
    };
    // The reference notes of the knowledge base ("【本地知识】" of a hand-off, and of its
    // continuation); the screens' context travels in its own block.
    s.knowledge = [app](const QString& query, qsizetype maxCharacters) -> std::optional<QString> {
        return app ? app->knowledgeBase().context(query, maxCharacters, false) : std::nullopt;
    };
    s.installedTargets = [app] {
        app->agentDiscovery().refresh();
        return app->agentDiscovery().installedTargets();
    };
    s.isInstalled = [app](AgentTarget target) { return app->agentDispatch().dispatcher().isInstalled(target); };
    s.openSession = [app](QString session, AgentTarget target) {
        return app->agentDispatch().dispatcher().openSession(std::move(session), target);
    };
    s.interruptSession = [app](QString session, AgentTarget target) {
        return app->agentDispatch().dispatcher().interruptSession(std::move(session), target);
    };
    s.recover = [app](QString runID) { return app->agentRecovery().recover(std::move(runID)); };
    s.toolMemory = &state.toolMemories();
    s.agentLoop = &state.agentLoop();
    s.sessions = &state.sessions();
    s.episode = [app](const QString& taskID) {
        return app ? app->taskEpisodes().episode(taskID) : std::nullopt;
    };
    return s;
}

} // namespace vesk
