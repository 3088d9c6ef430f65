#include "core/recovery/execution_recovery_mapping.h"

#include "core/base/clock.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/execution/agent_execution_store.h"

namespace vesk {

namespace {

using MappingPlan = ExecutionRecoveryPlan;
using MappingStatus = AgentExecutionStatus;

std::optional<MappingPlan::Binding> mappingBindingOf(const std::optional<QString>& sessionID,
                                       const std::optional<QString>& messageID = std::nullopt)
{
    if (!sessionID)
        return std::nullopt;
    return MappingPlan::Binding{*sessionID, messageID};
}

enum class MappingDatabaseState { awaitingSubmission, running, awaitingUser, completed, failed, cancelled, unknown };

MappingPlan mappingDatabasePlan(MappingDatabaseState state, const std::optional<QString>& sessionID,
                  const std::optional<AgentExecutionResult>& result, const QString& note)
{
    switch (state) {
    case MappingDatabaseState::awaitingSubmission: return {mappingBindingOf(sessionID), MappingPlan::Evidence{note}};
    case MappingDatabaseState::running: return {mappingBindingOf(sessionID), MappingPlan::Transition{MappingStatus::running, note}};
    case MappingDatabaseState::awaitingUser: return {mappingBindingOf(sessionID), MappingPlan::Transition{MappingStatus::awaitingUser, note}};
    case MappingDatabaseState::completed:
    case MappingDatabaseState::failed:
        if (!result)
            return {std::nullopt, MappingPlan::Evidence{ExecutionRecoveryMapping::noReadableResultNote}};
        return {std::nullopt, MappingPlan::Result{*result, state == MappingDatabaseState::completed ? MappingStatus::completed : MappingStatus::failed,
                                           sessionID, std::nullopt, std::nullopt, note}};
    case MappingDatabaseState::cancelled: return {mappingBindingOf(sessionID), MappingPlan::Transition{MappingStatus::cancelled, note}};
    case MappingDatabaseState::unknown: return {mappingBindingOf(sessionID), MappingPlan::Evidence{note}};
    }
    return {std::nullopt, MappingPlan::Evidence{note}};
}

std::optional<AgentExecutionEvent> mappingLastEvent(const AgentExecutionRun& run)
{
    if (run.events().isEmpty())
        return std::nullopt;
    return run.events().last();
}

} // namespace

const QSet<AgentExecutionStatus>& ExecutionRecoveryMapping::closedStatuses()
{
    static const QSet<AgentExecutionStatus> statuses = {MappingStatus::completed, MappingStatus::partiallyCompleted, MappingStatus::failed,
                                                        MappingStatus::cancelled, MappingStatus::verified};
    return statuses;
}

ExecutionRecoveryPlan ExecutionRecoveryMapping::plan(const CodePilotRecoverySnapshot& snapshot)
{
    using State = CodePilotRecoverySnapshot::State;
    switch (snapshot.state) {
    case State::awaitingSubmission: return {mappingBindingOf(snapshot.sessionID), MappingPlan::Evidence{snapshot.note}};
    case State::running: return {mappingBindingOf(snapshot.sessionID), MappingPlan::Transition{MappingStatus::running, snapshot.note}};
    case State::completed:
    case State::failed:
        if (!snapshot.result)
            return {std::nullopt, MappingPlan::Evidence{noReadableResultNote}};
        return {std::nullopt, MappingPlan::Result{*snapshot.result, snapshot.state == State::completed ? MappingStatus::completed : MappingStatus::failed,
                                           snapshot.sessionID, std::nullopt, std::nullopt, snapshot.note}};
    case State::unknown:
        if (snapshot.result)
            return {mappingBindingOf(snapshot.sessionID), MappingPlan::Result{*snapshot.result, MappingStatus::resultUnknown, snapshot.sessionID,
                                                                std::nullopt, std::nullopt, snapshot.note}};
        return {mappingBindingOf(snapshot.sessionID), MappingPlan::Evidence{snapshot.note}};
    }
    return {std::nullopt, MappingPlan::Evidence{snapshot.note}};
}

ExecutionRecoveryPlan ExecutionRecoveryMapping::plan(const WorkBuddyRecoverySnapshot& snapshot)
{
    using State = WorkBuddyRecoverySnapshot::State;
    const bool final = snapshot.state == State::completed || snapshot.state == State::failed || snapshot.state == State::cancelled;
    if (!final && !snapshot.result) {
        const auto binding = mappingBindingOf(snapshot.sessionID, snapshot.submittedMessageID);
        if (snapshot.state == State::awaitingUser)
            return {binding, MappingPlan::Transition{MappingStatus::awaitingUser, snapshot.note}};
        if (snapshot.state == State::running)
            return {binding, MappingPlan::Transition{MappingStatus::running, snapshot.note}};
        return {binding, MappingPlan::Evidence{snapshot.note}};
    }
    if (!snapshot.result)
        return {std::nullopt, MappingPlan::Evidence{terminalNotReadableNote}};
    const MappingStatus status = snapshot.state == State::completed ? MappingStatus::completed
        : snapshot.state == State::failed                    ? MappingStatus::failed
        : snapshot.state == State::cancelled                 ? MappingStatus::cancelled
                                                             : MappingStatus::resultUnknown;
    return {std::nullopt, MappingPlan::Result{*snapshot.result, status, snapshot.sessionID, snapshot.submittedMessageID,
                                       snapshot.resultMessageID, snapshot.note}};
}

ExecutionRecoveryPlan ExecutionRecoveryMapping::plan(const QoderDatabaseRecoverySnapshot& snapshot)
{
    return mappingDatabasePlan(static_cast<MappingDatabaseState>(snapshot.state), snapshot.sessionID, snapshot.result, snapshot.note);
}

ExecutionRecoveryPlan ExecutionRecoveryMapping::plan(const AgentsDatabaseRecoverySnapshot& snapshot)
{
    return mappingDatabasePlan(static_cast<MappingDatabaseState>(snapshot.state), snapshot.chatID, snapshot.result, snapshot.note);
}

std::chrono::milliseconds AgentMonitorCadence::pollInterval(AgentExecutionStatus status,
                                                            const std::optional<AgentSubmitPhase>& submitPhase,
                                                            bool appIsActive)
{
    const bool beforeRunning = status == MappingStatus::preparing || status == MappingStatus::awaitingConfirmation
        || status == MappingStatus::openingTool || status == MappingStatus::locatingSession || status == MappingStatus::delivered;
    const bool confirming = submitPhase == AgentSubmitPhase::pending || submitPhase == AgentSubmitPhase::submitted;
    if (beforeRunning && confirming)
        return commitConfirmationPollInterval;
    return appIsActive ? activePollInterval : backgroundPollInterval;
}

void ExecutionRecoveryApplication::recordEvidenceUnlessRepeated(AgentExecutionStore& store, const QString& runID,
                                                                const QString& note, Clock& clock)
{
    const auto run = store.run(runID);
    if (!run)
        return;
    if (const auto last = mappingLastEvent(*run); last && last->note && *last->note == note)
        return;
    try {
        store.recordEvidence(runID, AgentExecutionEvidenceSource::localDatabase, note, std::nullopt, std::nullopt, clock.now());
    } catch (const std::exception&) {
        // The run file could not be written; the next poll records the note again.
    }
}

void ExecutionRecoveryApplication::transitionUnlessCurrent(AgentExecutionStore& store, const QString& runID,
                                                           AgentExecutionStatus to, const QString& note, Clock& clock)
{
    const auto run = store.run(runID);
    if (!run)
        return;
    if (run->status() == to) {
        recordEvidenceUnlessRepeated(store, runID, note, clock);
        return;
    }
    try {
        store.transition(runID, to, AgentExecutionEvidenceSource::localDatabase, note, std::nullopt, std::nullopt, clock.now());
    } catch (const std::exception&) {
        // A move the table forbids, or a run file that cannot be written: the run stays as it was
        // and the next poll tries again.
    }
}

void ExecutionRecoveryApplication::apply(AgentExecutionStore& store, const ExecutionRecoveryPlan& plan,
                                         const QString& runID, Clock& clock)
{
    const auto run = store.run(runID);
    if (!run || ExecutionRecoveryMapping::closedStatuses().contains(run->status()))
        return;
    if (plan.binding) {
        try {
            store.bindSubmission(runID, plan.binding->sessionID, plan.binding->messageID);
        } catch (const std::exception&) {
            recordEvidenceUnlessRepeated(store, runID, QStringLiteral("会话绑定保存失败，稍后重试"), clock);
            return;
        }
    }
    if (const auto* evidence = std::get_if<MappingPlan::Evidence>(&plan.action)) {
        recordEvidenceUnlessRepeated(store, runID, evidence->note, clock);
    } else if (const auto* transition = std::get_if<MappingPlan::Transition>(&plan.action)) {
        transitionUnlessCurrent(store, runID, transition->status, transition->note, clock);
    } else if (const auto* result = std::get_if<MappingPlan::Result>(&plan.action)) {
        try {
            store.applyRecoveredResult(runID, result->result, result->status, result->sessionID,
                                       AgentExecutionEvidenceSource::localDatabase, result->submittedMessageID,
                                       result->resultMessageID, result->note);
        } catch (const std::exception& error) {
            recordEvidenceUnlessRepeated(store, runID,
                                         DeliveryReason::compose(DeliveryReason::recoveredNotSaved, {QString::fromUtf8(error.what())}),
                                         clock);
        }
    }
}

} // namespace vesk
