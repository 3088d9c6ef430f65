#pragma once

#include "core/execution/agent_execution_result.h"
#include "core/execution/agent_execution_run.h"
#include "core/execution/agent_execution_status.h"
#include "core/recovery/agents_database_execution_recovery.h"
#include "core/recovery/code_pilot_execution_recovery.h"
#include "core/recovery/qoder_database_execution_recovery.h"
#include "core/recovery/work_buddy_execution_recovery.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <optional>
#include <variant>

namespace vesk {

class AgentExecutionStore;
class Clock;

// What one read of a tool's store asks of its run: a session to bind, then one action.
struct ExecutionRecoveryPlan {
    struct Binding {
        QString sessionID;
        std::optional<QString> messageID;  // WorkBuddy only
        bool operator==(const Binding&) const = default;
    };
    struct Evidence {
        QString note;
        bool operator==(const Evidence&) const = default;
    };
    struct Transition {
        AgentExecutionStatus status = AgentExecutionStatus::running;
        QString note;
        bool operator==(const Transition&) const = default;
    };
    struct Result {
        AgentExecutionResult result;
        AgentExecutionStatus status = AgentExecutionStatus::completed;
        std::optional<QString> sessionID;
        std::optional<QString> submittedMessageID;
        std::optional<QString> resultMessageID;
        QString note;
        bool operator==(const Result&) const = default;
    };
    using Action = std::variant<Evidence, Transition, Result>;

    std::optional<Binding> binding;
    Action action;

    bool operator==(const ExecutionRecoveryPlan&) const = default;
};

// Turns a reader's snapshot into a plan. Pure; any thread.
namespace ExecutionRecoveryMapping {

// Runs in these statuses are never touched by a plan; resultUnknown is not among them, so such a
// run can still receive its result.
const QSet<AgentExecutionStatus>& closedStatuses();
inline const QString noReadableResultNote = QStringLiteral("终态没有可读反馈，需人工查看结果");
inline const QString terminalNotReadableNote = QStringLiteral("终态反馈暂不可读，继续补收");

ExecutionRecoveryPlan plan(const CodePilotRecoverySnapshot& snapshot);
ExecutionRecoveryPlan plan(const WorkBuddyRecoverySnapshot& snapshot);
ExecutionRecoveryPlan plan(const QoderDatabaseRecoverySnapshot& snapshot);
ExecutionRecoveryPlan plan(const AgentsDatabaseRecoverySnapshot& snapshot);

} // namespace ExecutionRecoveryMapping

// How long a monitor waits between two reads of a run: fast only while a submission is being
// confirmed, else by whether this application is in front.
namespace AgentMonitorCadence {

inline constexpr std::chrono::milliseconds commitConfirmationPollInterval{500};
inline constexpr std::chrono::milliseconds activePollInterval{2000};
inline constexpr std::chrono::milliseconds backgroundPollInterval{15000};

std::chrono::milliseconds pollInterval(AgentExecutionStatus status, const std::optional<AgentSubmitPhase>& submitPhase,
                                       bool appIsActive);

} // namespace AgentMonitorCadence

// Carrying a plan out on the run store; safe to repeat, so a poll that finds the same state again
// leaves the run as it is. Events carry the source localDatabase and the clock's time. Never throw;
// a failure becomes a note on the run, or nothing, and the next poll tries again. Main thread.
namespace ExecutionRecoveryApplication {

void apply(AgentExecutionStore& store, const ExecutionRecoveryPlan& plan, const QString& runID, Clock& clock);
// A move to the run's own status is a note instead; a move the store refuses is dropped.
void transitionUnlessCurrent(AgentExecutionStore& store, const QString& runID, AgentExecutionStatus to,
                             const QString& note, Clock& clock);
// Nothing when the run's last event already carries this note.
void recordEvidenceUnlessRepeated(AgentExecutionStore& store, const QString& runID, const QString& note, Clock& clock);

} // namespace ExecutionRecoveryApplication

} // namespace vesk
