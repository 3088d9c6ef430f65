#pragma once

#include <QString>

#include <array>
#include <exception>
#include <optional>

namespace vesk {

// The thirteen statuses of an execution run, in declaration order. A run's status is the status of
// its last event; it changes only through AgentExecutionRun::transition under the fixed table.
enum class AgentExecutionStatus {
    preparing,
    awaitingConfirmation,
    openingTool,
    locatingSession,
    delivered,
    running,
    awaitingUser,
    completed,
    partiallyCompleted,
    failed,
    cancelled,
    resultUnknown,
    verified,
};

inline constexpr std::array<AgentExecutionStatus, 13> allAgentExecutionStatuses{
    AgentExecutionStatus::preparing,          AgentExecutionStatus::awaitingConfirmation,
    AgentExecutionStatus::openingTool,        AgentExecutionStatus::locatingSession,
    AgentExecutionStatus::delivered,          AgentExecutionStatus::running,
    AgentExecutionStatus::awaitingUser,       AgentExecutionStatus::completed,
    AgentExecutionStatus::partiallyCompleted, AgentExecutionStatus::failed,
    AgentExecutionStatus::cancelled,          AgentExecutionStatus::resultUnknown,
    AgentExecutionStatus::verified,
};

QString toRaw(AgentExecutionStatus status);
std::optional<AgentExecutionStatus> agentExecutionStatusFromRaw(const QString& raw);
QString displayName(AgentExecutionStatus status);
// The name of the symbol drawn beside the status.
QString systemImage(AgentExecutionStatus status);
// Settled: the last six statuses. Settled is not final: only verified has no move out.
bool isTerminal(AgentExecutionStatus status);
// Whether the table lets a run in `from` move to `to`. No status may move to itself.
bool isAllowedTransition(AgentExecutionStatus from, AgentExecutionStatus to);

// A move the table does not allow. Carries no text of its own; callers word a refusal themselves.
class AgentExecutionTransitionError : public std::exception {
public:
    AgentExecutionTransitionError(AgentExecutionStatus from, AgentExecutionStatus to)
        : from(from)
        , to(to)
    {
    }
    const char* what() const noexcept override { return "execution status transition not allowed"; }
    bool operator==(const AgentExecutionTransitionError& other) const { return from == other.from && to == other.to; }

    AgentExecutionStatus from;
    AgentExecutionStatus to;
};

// The five history buckets a run is listed under.
enum class AgentExecutionDisplayState { inProgress, needsAttention, failed, completed, cancelled };

inline constexpr std::array<AgentExecutionDisplayState, 5> allAgentExecutionDisplayStates{
    AgentExecutionDisplayState::inProgress, AgentExecutionDisplayState::needsAttention,
    AgentExecutionDisplayState::failed, AgentExecutionDisplayState::completed, AgentExecutionDisplayState::cancelled};

QString toRaw(AgentExecutionDisplayState state);
std::optional<AgentExecutionDisplayState> agentExecutionDisplayStateFromRaw(const QString& raw);
QString title(AgentExecutionDisplayState state);
QString systemImage(AgentExecutionDisplayState state);

} // namespace vesk
