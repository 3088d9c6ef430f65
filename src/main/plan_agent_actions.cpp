#include "main/plan_agent_actions.h"

#include "app/app_dispatch.h"
#include "app/app_state.h"
#include "core/automation/action_verifier.h"
#include "core/automation/agent_loop_manager.h"
#include "core/config/vesk_config.h"
#include "core/dispatch/agent_session_context.h"
#include "core/episodes/software_knowledge_query.h"
#include "core/episodes/software_knowledge_store.h"
#include "core/episodes/task_episode_loop.h"
#include "core/gateway/api_key_resolver.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "platform/platform_services.h"
#include "ui/plan/agent_execution_panel_model.h"
#include "ui/plan/agent_loop_stop_panel.h"
#include "ui/plan/decomposition_model.h"
#include "ui/plan/plan_home_model.h"
#include "ui/plan/sub_step_execution_model.h"

#include <QDir>
#include <QThreadPool>

namespace vesk {

void wirePlanAgentActions(AppState& state, PlanHomeModel& plan)
{
    AppState* s = &state;
    const QString analysisFolder = QDir(VeskConfig::appDataDirectory()).filePath(QStringLiteral("analysis"));

    DecompositionSources sources;
    sources.resolveKey = [s] { return s->keys().resolveKeyOrFailure(); };
    sources.noteFailure = [s](const APIFailure& failure, APIKeyMode mode) { return s->keys().noteAPIFailure(failure, mode); };
    sources.relevantHistory = [s](const QString& title, qint64 limit) { return s->sessions().searchRelevantHistory(title, limit); };
    sources.episode = [s](const QString& id) { return s->taskEpisodes().episode(id); };
    // The query looks only at the newest observations of each application.
    sources.profiles = [s] { return s->softwareKnowledge().profiles(SoftwareKnowledgeQuery::observationWindow); };
    sources.resolveContext = [s, analysisFolder](TimelineItem item, std::optional<TaskEpisode> episode) {
        return TaskDecompositionContextResolver::resolveInBackground(*QThreadPool::globalInstance(), std::move(item),
                                                                     std::move(episode), analysisFolder,
                                                                     s->timeline().timeZone());
    };
    sources.installedTargets = [s] {
        s->agentDiscovery().refresh();
        return s->agentDiscovery().installedTargets();
    };
    sources.externalContext = [s](std::optional<TaskDecompositionContext> context, QList<AgentTarget> targets) {
        // The dispatch owns the reader and outlives every screen: borrowed, not owned.
        std::shared_ptr<const AgentSessionContextReader> reader(std::shared_ptr<void>(), &s->agentDispatch().sessionContext());
        return WorkContextCoordinator::externalContext(*QThreadPool::globalInstance(), std::move(reader), std::move(context),
                                                       std::move(targets));
    };
    sources.decompose = [endpoint = state.modelEndpoint()](TaskDecompositionRequest request, QString key) {
        return [](QUrl endpoint, TaskDecompositionRequest request, QString key) -> QCoro::Task<QList<SuggestedSubTask>> {
            const TaskDecomposer decomposer(endpoint);
            auto asking = decomposer.decompose(std::move(request), std::move(key));
            co_return co_await std::move(asking);
        }(endpoint, std::move(request), std::move(key));
    };
    PlanItemEditorModel* editor = plan.editor();
    auto* decomposition = new DecompositionModel(std::move(sources), editor, &state.timeline(), &plan);
    plan.setDecomposition(decomposition);

    SubStepExecutionModel::Dependencies run;
    run.makeExecutor = [s] {
        return std::make_shared<ActionExecutor>(AXActionBridge(s->agentDispatch().desktop()),
                                                ActionExecutor::Dependencies{s, &s->agentDispatch().dispatcher(),
                                                                             VeskConfig::buildInfo().bundleIdentifier, 0});
    };
    run.resolveKey = [s] { return s->keys().resolveKeyOrFailure(); };
    // Through the verifier and so through the model transport, with the resolved key: the
    // gateway marker takes the account's gateway, a user key the provider.
    run.verify = [s](QString type, QMap<QString, QString> params, QString key) {
        return [](AppState* s, QString type, QMap<QString, QString> params, QString key) -> QCoro::Task<ActionVerifier::VerifyResult> {
            ActionVerifier verifier(s->modelEndpoint(), *s->platform().screenGrabber, s->platform().windowSystem.get());
            auto verifying = verifier.verify(std::move(type), std::move(params), std::move(key));
            co_return co_await std::move(verifying);
        }(s, std::move(type), std::move(params), std::move(key));
    };
    auto* execution = new SubStepExecutionModel(std::move(run), editor, &plan);
    editor->setAssistants(decomposition, execution);

    auto* automation = new AgentExecutionPanelModel(state.agentLoop(), &state.agentDispatch().controls(), &plan);
    plan.setAutomationPanel(automation);
    // The card is on the minimised main window while the loop runs; its controls stay in reach,
    // and so does the question about an action the user must allow before it runs.
    new AgentLoopStopPanel(*automation, automation);
    state.agentLoop().setConfirmAction([panel = QPointer<AgentExecutionPanelModel>(automation)](AgentLoopAction action,
                                                                                                AgentLoopQuestion question) {
        return [](QPointer<AgentExecutionPanelModel> panel, AgentLoopAction action, AgentLoopQuestion question) -> QCoro::Task<bool> {
            if (!panel)
                co_return false;
            auto asking = panel->askConfirmation(std::move(action), std::move(question));
            co_return co_await std::move(asking);
        }(panel, std::move(action), std::move(question));
    });
}

} // namespace vesk
