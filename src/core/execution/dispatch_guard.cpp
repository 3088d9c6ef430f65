#include "core/execution/dispatch_guard.h"

#include <QHash>

#include <algorithm>

namespace vesk {

namespace {

bool isActive(AgentExecutionStatus status)
{
    switch (status) {
    case AgentExecutionStatus::openingTool:
    case AgentExecutionStatus::locatingSession:
    case AgentExecutionStatus::delivered:
    case AgentExecutionStatus::running:
    case AgentExecutionStatus::awaitingUser:
    case AgentExecutionStatus::resultUnknown:
        return true;
    default:
        return false;
    }
}

bool handedBack(const AgentExecutionRun& run)
{
    return run.review() && (run.review()->outcome == AgentExecutionReviewOutcome::continueWork
                            || run.review()->outcome == AgentExecutionReviewOutcome::manualTakeover);
}

} // namespace

std::optional<DispatchGuard::Block> DispatchGuard::blockingRun(const QList<AgentExecutionRun>& runs, const QString& taskID,
                                                               AgentTarget target,
                                                               const std::optional<QString>& excludingRunID,
                                                               const ResolveTaskID& resolveTaskID)
{
    // The cheap tests come first, so the task id of a run is resolved only when it could block,
    // and each task id once per call.
    const QString wanted = resolveTaskID(taskID);
    QHash<QString, bool> matches;
    const auto sameTask = [&](const QString& id) {
        auto it = matches.constFind(id);
        if (it == matches.constEnd())
            it = matches.insert(id, id == taskID || resolveTaskID(id) == wanted);
        return *it;
    };
    const AgentExecutionRun* best = nullptr;
    for (const AgentExecutionRun& run : runs) {
        if ((excludingRunID && *excludingRunID == run.id()) || run.target() != target || !isActive(run.status())
            || handedBack(run))
            continue;
        if (best && (run.createdAt() < best->createdAt() || (run.createdAt() == best->createdAt() && run.id() <= best->id())))
            continue;
        if (!sameTask(run.taskID()))
            continue;
        best = &run;
    }
    if (!best)
        return std::nullopt;
    const AgentExecutionStatus status = best->status();
    return Block{best->id(), status, status == AgentExecutionStatus::awaitingUser};
}

QStringList DispatchGuard::supersededAwaitingConfirmation(const QList<AgentExecutionRun>& runs, const QString& taskID,
                                                          AgentTarget target, const QString& excluding,
                                                          const ResolveTaskID& resolveTaskID)
{
    const QString wanted = resolveTaskID(taskID);
    QStringList ids;
    for (const AgentExecutionRun& run : runs) {
        if (run.id() != excluding && run.target() == target && !run.events().isEmpty()
            && run.status() == AgentExecutionStatus::awaitingConfirmation && resolveTaskID(run.taskID()) == wanted)
            ids.append(run.id());
    }
    return ids;
}

QList<HighRiskAction> DispatchAckGate::unacknowledgedHighRiskActions(const std::optional<DispatchVerification>& verification,
                                                                     const QSet<QString>& acknowledgements)
{
    QList<HighRiskAction> open;
    if (!verification)
        return open;
    for (const HighRiskAction& action : verification->highRiskActions) {
        if (!acknowledgements.contains(action.id()))
            open.append(action);
    }
    return open;
}

bool DispatchAckGate::allowsTransmit(const std::optional<DispatchVerification>& verification,
                                     const QSet<QString>& acknowledgements)
{
    return unacknowledgedHighRiskActions(verification, acknowledgements).isEmpty();
}

} // namespace vesk
