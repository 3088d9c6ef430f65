#include "core/recovery/agent_execution_recovery_coordinator.h"

#include "core/base/background.h"
#include "core/base/cancellation.h"
#include "core/base/clock.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/execution/agent_execution_store.h"
#include "core/recovery/execution_recovery_mapping.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

namespace vesk {

namespace {

const QString monitorKTag = QStringLiteral("AgentExecutionRecoveryCoordinator");
const QString monitorNoMarkerNote = QStringLiteral("旧派发记录缺少回执标记，请粘贴结果补收");
const QString monitorNoSourceNote = QStringLiteral("该工具没有自动反馈来源，请粘贴执行结果");
const QString monitorMonitorTimeoutNote = QStringLiteral("监控超时，尚不能确认最终结果");

// What one read asks of the run: a plan from a snapshot, or a note of its own.
struct MonitorReadOutcome {
    std::optional<ExecutionRecoveryPlan> plan;
    std::optional<QString> evidence;
};

// Only copies: the job never touches the run store.
struct MonitorRunFacts {
    QString taskID;
    AgentTarget target = AgentTarget::qoder;
    QDateTime createdAt;
    std::optional<QString> sessionID;
    std::optional<QString> submittedMessageID;
    std::optional<QString> markerRunID;
    QString databasePath;
};

MonitorReadOutcome monitorReadStore(const MonitorRunFacts& run)
{
    switch (descriptor(run.target).contextStore) {
    case AgentContextStore::agentsDatabase:
        return {ExecutionRecoveryMapping::plan(
                    AgentsDatabaseExecutionRecovery::snapshot(run.taskID, run.markerRunID, run.createdAt, run.databasePath)),
                std::nullopt};
    case AgentContextStore::codePilotDatabase:
        if (run.markerRunID)
            return {ExecutionRecoveryMapping::plan(
                        CodePilotExecutionRecovery::snapshot(*run.markerRunID, run.createdAt, run.sessionID, run.databasePath)),
                    std::nullopt};
        if (run.sessionID)
            return {ExecutionRecoveryMapping::plan(
                        CodePilotExecutionRecovery::snapshotOfSession(*run.sessionID, run.createdAt, run.databasePath)),
                    std::nullopt};
        return {ExecutionRecoveryMapping::plan(CodePilotRecoverySnapshot{
                    CodePilotRecoverySnapshot::State::unknown, std::nullopt,
                    QStringLiteral("旧派发记录缺少会话与回执标记，请粘贴结果补收"), std::nullopt}),
                std::nullopt};
    case AgentContextStore::qoderDatabase:
        if (!run.markerRunID)
            return {std::nullopt, monitorNoMarkerNote};
        return {ExecutionRecoveryMapping::plan(QoderDatabaseExecutionRecovery::snapshot(*run.markerRunID, run.databasePath)),
                std::nullopt};
    case AgentContextStore::workBuddyLocalStore:
        if (!run.markerRunID)
            return {std::nullopt, monitorNoMarkerNote};
        return {ExecutionRecoveryMapping::plan(WorkBuddyExecutionRecovery::snapshot(
                    *run.markerRunID, run.createdAt, QFileInfo(run.databasePath).path(), run.sessionID,
                    run.submittedMessageID)),
                std::nullopt};
    case AgentContextStore::none: return {std::nullopt, monitorNoSourceNote};
    }
    return {std::nullopt, monitorNoSourceNote};
}

bool monitorIsUnfinished(AgentExecutionStatus status)
{
    return status == AgentExecutionStatus::delivered || status == AgentExecutionStatus::running
        || status == AgentExecutionStatus::awaitingUser || status == AgentExecutionStatus::resultUnknown;
}

} // namespace

AgentExecutionRecoveryCoordinator::AgentExecutionRecoveryCoordinator(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
{
    Q_ASSERT(deps_.store && deps_.clock && deps_.pool && deps_.databasePath);
    if (!deps_.appIsActive)
        deps_.appIsActive = [] { return true; };
}

AgentExecutionRecoveryCoordinator::~AgentExecutionRecoveryCoordinator()
{
    // Sleeping monitors end now; a read in flight finds this object gone when it returns.
    stop_.request_stop();
}

bool AgentExecutionRecoveryCoordinator::isClosed(const QString& runID) const
{
    const auto run = deps_.store->run(runID);
    return !run || ExecutionRecoveryMapping::closedStatuses().contains(run->status());
}

QCoro::Task<void> AgentExecutionRecoveryCoordinator::recoverRun(AgentExecutionRun run)
{
    const MonitorRunFacts facts{run.taskID(),
                         run.target(),
                         run.createdAt(),
                         run.externalSessionID,
                         run.externalSubmittedMessageID,
                         run.executionPackage().runID,
                         deps_.databasePath(run.target())};
    QPointer<AgentExecutionRecoveryCoordinator> self(this);
    // The job and its future are named: g++ 12 mishandles temporaries inside a co_await expression.
    auto job = [facts] { return monitorReadStore(facts); };
    QFuture<MonitorReadOutcome> read = runInPool(*deps_.pool, std::move(job));
    const MonitorReadOutcome outcome = co_await read;
    if (!self)
        co_return;
    if (outcome.plan)
        ExecutionRecoveryApplication::apply(*deps_.store, *outcome.plan, run.id(), *deps_.clock);
    else if (outcome.evidence)
        ExecutionRecoveryApplication::recordEvidenceUnlessRepeated(*deps_.store, run.id(), *outcome.evidence, *deps_.clock);
}

QCoro::Task<void> AgentExecutionRecoveryCoordinator::monitorRun(QString runID, std::optional<int> maxAttempts)
{
    if (maxAttempts && *maxAttempts <= 0)
        co_return;
    // Tested and taken before the first suspension: two starts cannot both get past here.
    if (activeMonitors_.contains(runID))
        co_return;
    activeMonitors_.insert(runID);
    QPointer<AgentExecutionRecoveryCoordinator> self(this);
    const std::stop_token token = stop_.get_token();
    const auto leave = [&] {
        if (self)
            activeMonitors_.remove(runID);
    };
    for (int attempt = 1;; ++attempt) {
        if (token.stop_requested() || isClosed(runID))
            break;
        AgentExecutionRun current = *deps_.store->run(runID);
        co_await recoverRun(std::move(current));
        if (!self)
            co_return;
        const auto run = deps_.store->run(runID);
        if (!run || ExecutionRecoveryMapping::closedStatuses().contains(run->status()))
            break;
        const auto pause = AgentMonitorCadence::pollInterval(run->status(), run->submitPhase, deps_.appIsActive());
        try {
            co_await deps_.clock->sleep(pause, token);
        } catch (const CancellationError&) {
            break;
        }
        if (!self)
            co_return;
        if (maxAttempts && attempt >= *maxAttempts) {
            const auto last = deps_.store->run(runID);
            if (last && last->status() == AgentExecutionStatus::running)
                ExecutionRecoveryApplication::transitionUnlessCurrent(*deps_.store, runID, AgentExecutionStatus::resultUnknown,
                                                                      monitorMonitorTimeoutNote, *deps_.clock);
            break;
        }
    }
    leave();
}

void AgentExecutionRecoveryCoordinator::startMonitor(const QString& runID)
{
    startDetached(monitorRun(runID), monitorKTag);
}

QCoro::Task<void> AgentExecutionRecoveryCoordinator::recover(QString runID)
{
    if (isClosed(runID))
        co_return;
    AgentExecutionRun current = *deps_.store->run(runID);
    co_await recoverRun(std::move(current));
}

QCoro::Task<void> AgentExecutionRecoveryCoordinator::recoverUnfinishedRuns()
{
    QPointer<AgentExecutionRecoveryCoordinator> self(this);
    // A submitter lives only in the process that started it: a run still submitting was left so by
    // the last quit, with its text in the tool's input box if anywhere. It waits for the user's
    // Return; the tool's store, read below, tells if the submission went through after all.
    const QString interrupted = QStringLiteral("submitInterrupted");
    for (const AgentExecutionRun& run : deps_.store->runs()) {
        if (run.status() != AgentExecutionStatus::delivered || run.submitPhase != AgentSubmitPhase::pending)
            continue;
        const QDateTime now = deps_.clock->now();
        deps_.store->markSubmitPhase(run.id(), AgentSubmitPhase::fallback);
        deps_.store->recordFailure(run.id(), AgentDispatchStage::submit, interrupted, now);
        try {
            deps_.store->transition(run.id(), AgentExecutionStatus::awaitingUser, AgentExecutionEvidenceSource::adapter,
                                    DeliveryReason::compose(DeliveryReason::submitInterrupted, {descriptor(run.target()).displayName}),
                                    AgentDispatchStage::submit, interrupted, now);
        } catch (const std::exception& error) {
            // The run keeps its status; the phase no longer says a submission is under way.
            logLine(monitorKTag, QStringLiteral("moving an interrupted submission failed: ") + QString::fromUtf8(error.what()));
        }
    }
    QStringList open;
    for (const AgentExecutionRun& run : deps_.store->runs()) {
        if (monitorIsUnfinished(run.status()))
            open.append(run.id());
    }
    for (const QString& id : std::as_const(open)) {
        auto run = deps_.store->run(id);
        if (!run)
            continue;
        AgentExecutionRun current = std::move(*run);
        co_await recoverRun(std::move(current));
        if (!self)
            co_return;
        const auto after = deps_.store->run(id);
        if (!after || ExecutionRecoveryMapping::closedStatuses().contains(after->status()))
            continue;
        if (descriptor(after->target()).contextStore == AgentContextStore::none)
            continue;
        startMonitor(id);
    }
    co_await refreshAgentsDatabaseTerminalResults();
}

QCoro::Task<void> AgentExecutionRecoveryCoordinator::refreshAgentsDatabaseTerminalResults()
{
    QPointer<AgentExecutionRecoveryCoordinator> self(this);
    QStringList closed;
    for (const AgentExecutionRun& run : deps_.store->runs()) {
        if (ExecutionRecoveryMapping::closedStatuses().contains(run.status())
            && descriptor(run.target()).contextStore == AgentContextStore::agentsDatabase)
            closed.append(run.id());
    }
    for (const QString& id : std::as_const(closed)) {
        const auto run = deps_.store->run(id);
        if (!run)
            continue;
        const QString taskID = run->taskID();
        const auto marker = run->executionPackage().runID;
        const QDateTime since = run->createdAt();
        const QString path = deps_.databasePath(run->target());
        auto job = [taskID, marker, since, path] { return AgentsDatabaseExecutionRecovery::snapshot(taskID, marker, since, path); };
        QFuture<AgentsDatabaseRecoverySnapshot> pending = runInPool(*deps_.pool, std::move(job));
        const AgentsDatabaseRecoverySnapshot snapshot = co_await pending;
        if (!self)
            co_return;
        const auto now = deps_.store->run(id);
        if (!now || !snapshot.result)
            continue;
        // The store keeps results masked: compare like with like, so an unchanged result is not
        // written again.
        const AgentExecutionResult read = snapshot.result->redacted();
        if (now->result() == read)
            continue;
        try {
            deps_.store->setResult(id, *snapshot.result, now->updatedAt);
        } catch (const std::exception& error) {
            logLine(monitorKTag, QStringLiteral("refreshing a stored result failed: ") + QString::fromUtf8(error.what()));
        }
    }
}

} // namespace vesk
