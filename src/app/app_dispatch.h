#pragma once

#include "core/base/worker_pool.h"
#include "core/delivery/ax_action_bridge.h"
#include "core/delivery/external_application_launcher.h"
#include "core/dispatch/agent_dispatcher.h"
#include "core/dispatch/agent_session_context.h"
#include "core/dispatch/execution_control_center.h"
#include "core/dispatch/work_item_action_coordinator.h"
#include "core/episodes/software_knowledge.h"
#include "core/episodes/task_episode.h"

#include <QCoro/QCoroTask>
#include <QTimeZone>

#include <memory>
#include <stop_token>

namespace vesk {

class AgentExecutionRecoveryCoordinator;
class Clock;
struct PlatformServices;

// The hand-off to the outside agent tools as the application runs it: the launcher, the agent
// dispatcher, the prior-session search, the delivery seams over the accessibility bridge and the
// run monitor, and the execution control centre. Created once by the state hub after the stores;
// the stores, seams and monitor must outlive it. On construction it cancels the runs an earlier
// launch left waiting for the user's confirmation (startupFailure() says what it could not). Its destructor stops the submit watchdogs still
// waiting and waits for the desktop jobs it started. Main thread.
class AppDispatch {
public:
    struct Dependencies {
        PlatformServices* platform = nullptr;
        Clock* clock = nullptr;
        AgentExecutionStore* executions = nullptr;
        AgentDiscoveryService* discovery = nullptr;
        AgentExecutionRecoveryCoordinator* recovery = nullptr;
        std::shared_ptr<TaskMergeLedger> ledger;
    };

    explicit AppDispatch(Dependencies dependencies);
    ~AppDispatch();
    AppDispatch(const AppDispatch&) = delete;
    AppDispatch& operator=(const AppDispatch&) = delete;

    AgentDispatcher& dispatcher() { return *dispatcher_; }
    ExecutionControlCenter& controls() { return *controls_; }
    const AgentSessionContext& sessionContext() const { return *sessionContext_; }
    const DeliveryServices& delivery() const { return delivery_; }
    // The desktop seams of the accessibility bridge, over this object's launcher and pool.
    const DeliveryDesktop& desktop() const { return *desktop_; }

    // The chat's confirmed agent drafts, dispatched one after another in the caller's task (stopped
    // by `token`). One outcome per draft, in order.
    QCoro::Task<QList<WorkItemActionCoordinator::DraftDispatchOutcome>>
    dispatchConfirmedDrafts(QList<ConversationDraftTask> drafts, QUuid sessionID,
                            ConversationDispatchConfirmation confirmation, std::stop_token token = {});
    // What a plan item's dispatch gathers before its preview: the screen work context of the item
    // (from its episode and the analyses in `analysisFolder`), at most 2 earlier sessions of the
    // tool matching it, and the software context (at most 1600 characters). Runs on this object's
    // pool; the values are copies.
    struct Gathered {
        QList<AgentSessionRecollection> recollections;
        std::optional<QString> screenContext;
        std::optional<QString> softwareContext;
    };
    QCoro::Task<Gathered> gatherForDispatch(TimelineItem item, AgentTarget target, std::optional<TaskEpisode> episode,
                                            QList<SoftwareCapabilityProfile> profiles, QString analysisFolder,
                                            QTimeZone timeZone);
    // What the cancelling at construction could not write, in the running language, for the
    // window; empty when every waiting run was cancelled.
    const QString& startupFailure() const { return startupFailure_; }
    // The answer for no draft, for a caller whose dispatcher is gone.
    static QCoro::Task<QList<WorkItemActionCoordinator::DraftDispatchOutcome>> nothingDispatched();

private:
    // Cancels the runs an earlier launch left waiting for a confirmation that can no longer come.
    void withdrawUnconfirmedRuns();

    Dependencies deps_;
    // The desktop jobs of the accessibility bridge; a hung call keeps its thread, so it has room.
    WorkerPool pool_;
    std::unique_ptr<ExternalApplicationLauncher> launcher_;
    std::unique_ptr<AgentDispatcher> dispatcher_;
    std::unique_ptr<AgentSessionContext> sessionContext_;
    std::unique_ptr<ExecutionControlCenter> controls_;
    std::stop_source stop_;
    DeliveryServices delivery_;
    std::optional<DeliveryDesktop> desktop_;
    QString startupFailure_;
};

} // namespace vesk
