// Dispatching the drafts confirmed in a conversation, one after another.
#include "core/dispatch/work_item_action_coordinator.h"

#include "core/base/cancellation.h"
#include "core/base/clock.h"
#include "core/base/waker.h"
#include "core/dispatch/agent_discovery_service.h"
#include "core/dispatch/agent_serial_dispatch_queue.h"
#include "core/execution/agent_discovery.h"
#include "core/execution/agent_execution_status.h"
#include "core/execution/agent_execution_store.h"
#include "core/execution/dispatch_guard.h"
#include "core/identity/task_merge_ledger.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

#include <cmath>

namespace vesk::WorkItemActionCoordinator {

namespace {

using Status = AgentExecutionStatus;

// Set once by the router's completion; the step waits on it.
struct HandoffLatch {
    bool done = false;
    Waker waker;
};

QCoro::Task<DispatchResult> dispatchDraft(DeliveryServices s, ConversationDraftTask draft, QUuid sessionID,
                                          ConversationDispatchConfirmation confirmation)
{
    const std::shared_ptr<TaskMergeLedger> ledger = s.ledger ? s.ledger : TaskMergeLedger::shared();
    QList<AgentTarget> installed;
    if (s.discovery) {
        s.discovery->refresh();
        installed = s.discovery->installedTargets();
    }
    const std::optional<AgentTarget> target = resolveAgentTarget(draft.agentName, installed);
    if (!target)
        co_return DispatchResult::targetMissing();

    const QString taskID = ledger->primaryID(draft.taskIdentifier());
    const QString runID = confirmation.previewRunIDs.value(draft.id, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const AgentExecutionPackage package =
        AgentExecutionPackageBuilder::build(draft.executionPackageInput<AgentExecutionPackageInput>(runID), s.clock->now());

    const QList<HighRiskAction> missing =
        DispatchAckGate::unacknowledgedHighRiskActions(package.verification, confirmation.acknowledgements);
    if (!missing.isEmpty())
        co_return DispatchResult::blockedUnacknowledged(int(missing.size()));

    AgentExecutionStore& executions = *s.executions;
    const auto block = DispatchGuard::blockingRun(executions.runs(), taskID, *target, std::nullopt,
                                                  [ledger](const QString& id) { return ledger->primaryID(id); });
    if (block) {
        if (!block->maySupersede)
            co_return DispatchResult::blockedByActiveRun(displayName(block->status));
        try {
            executions.transition(block->runID, Status::cancelled, AgentExecutionEvidenceSource::userAction,
                                  QStringLiteral("用户重新派发，旧的待提交交接作废"), std::nullopt, std::nullopt,
                                  s.clock->now());
        } catch (const std::exception&) {
        }
    }

    // The ticks on record are this hand-off's own: the confirmation covers every draft of the batch.
    QStringList acknowledged;
    if (package.verification) {
        for (const HighRiskAction& action : package.verification->highRiskActions) {
            if (confirmation.acknowledgements.contains(action.id()))
                acknowledged.append(action.id());
        }
    }
    try {
        executions.create(taskID, runID, *target, std::nullopt, sessionID.toString(QUuid::WithoutBraces).toUpper(),
                          package, s.clock->now(), acknowledged);
    } catch (const std::exception& error) {
        co_return DispatchResult::failed(QStringLiteral("无法保存派发记录：") + failureDescription(error));
    }

    auto latch = std::make_shared<HandoffLatch>();
    const QPointer<AgentExecutionStore> store(&executions);
    Clock* clock = s.clock;
    transmit(
        s, taskID, package.renderedPrompt(), runID, *target, std::nullopt,
        [store, runID, clock](const QString&, const QString& message, bool) {
            if (store)
                store->recordEvidence(runID, AgentExecutionEvidenceSource::adapter, message, std::nullopt,
                                      std::nullopt, clock->now());
        },
        [latch] {
            if (latch->done)
                return;
            latch->done = true;
            latch->waker.wake();
        });
    if (!latch->done)
        co_await qCoro(&latch->waker, &Waker::woken);

    const auto run = executions.run(runID);
    if (!run)
        co_return DispatchResult::failed(QStringLiteral("派发记录丢失"));
    if (run->status() == Status::failed) {
        const auto& events = run->events();
        const std::optional<QString> note = events.isEmpty() ? std::nullopt : events.last().note;
        co_return DispatchResult::failed(note.value_or(QStringLiteral("分发失败")));
    }
    for (const AgentExecutionEvent& event : run->events()) {
        if (event.status == Status::delivered || event.status == Status::running)
            co_return DispatchResult::dispatched(runID);
    }
    co_return DispatchResult::failed(QStringLiteral("交接尚未完成，任务仍保留在待处理清单"));
}

} // namespace

QCoro::Task<QList<DraftDispatchOutcome>> dispatchDrafts(DeliveryServices services, QList<ConversationDraftTask> drafts,
                                                        QUuid sessionID, ConversationDispatchConfirmation confirmation,
                                                        std::stop_token token)
{
    QList<DraftDispatchOutcome> results;
    AgentSerialDispatchQueue queue;
    queue.submitTimeout = 30;
    queue.pollInterval = 0.5;
    const QPointer<AgentExecutionStore> store(services.executions);
    Clock* clock = services.clock;
    AgentSerialDispatchQueue::DispatchOne dispatchOne = [&](int index) -> QCoro::Task<std::optional<QString>> {
        auto step = dispatchDraft(services, drafts.at(index), sessionID, confirmation);
        const DispatchResult result = co_await std::move(step);
        results.append({drafts.at(index), result});
        if (result.kind() == DispatchResult::Kind::dispatched)
            co_return result.text();
        co_return std::nullopt;
    };
    AgentSerialDispatchQueue::SubmitPhaseOf submitPhaseOf = [store](const QString& runID) -> std::optional<AgentSubmitPhase> {
        if (!store)
            return std::nullopt;
        const auto run = store->run(runID);
        return run ? run->submitPhase : std::nullopt;
    };
    AgentSerialDispatchQueue::Sleep sleep = [clock](double seconds) -> QCoro::Task<void> {
        try {
            auto pause = clock->sleep(std::chrono::milliseconds(std::llround(seconds * 1000)));
            co_await std::move(pause);
        } catch (const CancellationError&) {
        }
    };
    AgentSerialDispatchQueue::Now now = [clock] { return clock->now(); };
    auto running = queue.runSerially(int(drafts.size()), dispatchOne, submitPhaseOf, sleep, now, token);
    const AgentSerialDispatchQueue::Outcome outcome = co_await std::move(running);

    if (outcome.stoppedAt && outcome.cause) {
        const QString cause = AgentSerialDispatchQueue::stallCoreReason(*outcome.cause);
        const int stop = *outcome.stoppedAt;
        if (stop < results.size())
            results[stop].result = DispatchResult::stalled(cause + QStringLiteral("，这条保留在待处理面板"));
        for (qsizetype i = results.size(); i < drafts.size(); ++i)
            results.append({drafts.at(i), DispatchResult::stalled(cause + QStringLiteral("，「") + drafts.at(i).title
                                                                  + QStringLiteral("」这项还没发，保留在待处理面板"))});
    }
    co_return results;
}

} // namespace vesk::WorkItemActionCoordinator
