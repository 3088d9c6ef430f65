#pragma once

#include "core/execution/agent_execution_run.h"
#include "core/execution/dispatch_verification.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesk {

// One unfinished hand-off per task and tool. Pure functions over the runs they are given;
// `resolveTaskID` maps a task id to its surviving id (the merge ledger) and is called only during
// the call.
class DispatchGuard {
public:
    DispatchGuard() = delete;

    using ResolveTaskID = std::function<QString(const QString&)>;

    struct Block {
        QString runID;
        AgentExecutionStatus status = AgentExecutionStatus::running;
        bool maySupersede = false;  // the run only waits for the user to submit (awaitingUser)

        bool operator==(const Block&) const = default;
    };

    // The newest run of the same task and tool that is still under way (opening, locating,
    // delivered, running, awaiting the user, result unknown) and not handed back to the user by a
    // continueWork or manualTakeover review; nothing when there is none.
    static std::optional<Block> blockingRun(const QList<AgentExecutionRun>& runs, const QString& taskID,
                                            AgentTarget target, const std::optional<QString>& excludingRunID,
                                            const ResolveTaskID& resolveTaskID);

    // The ids, in list order, of the runs of the same task and tool still awaiting confirmation,
    // other than `excluding`: the previews a new dispatch replaces.
    static QStringList supersededAwaitingConfirmation(const QList<AgentExecutionRun>& runs, const QString& taskID,
                                                      AgentTarget target, const QString& excluding,
                                                      const ResolveTaskID& resolveTaskID);
};

// The only place a high-risk dispatch is let out: every high-risk action of the verification must
// be ticked. An acknowledgement counts only when it is exactly an action's id (kind, colon,
// evidence as shown): a tick for other evidence, another kind or a near-miss spelling never
// counts, and no acknowledgement stands for several actions.
class DispatchAckGate {
public:
    DispatchAckGate() = delete;

    // The actions still to tick, in the verification's order. Without a verification nothing is.
    static QList<HighRiskAction> unacknowledgedHighRiskActions(const std::optional<DispatchVerification>& verification,
                                                               const QSet<QString>& acknowledgements);
    static bool allowsTransmit(const std::optional<DispatchVerification>& verification,
                               const QSet<QString>& acknowledgements);
};

} // namespace vesk
