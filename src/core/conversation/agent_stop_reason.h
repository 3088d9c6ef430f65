#pragma once

#include <QString>

#include <optional>

namespace vesk {

// Why an agent turn stopped (the agent runner's StopReason); stored by its raw value in messages,
// checkpoints and traces.
enum class ConversationAgentStopReason {
    completed,
    awaitingReview,
    maxStepsReached,
    budgetExceeded,
    loopDetected,
    cancelled,
    error,
};

// "completed", "awaiting_review", "max_steps_reached", "budget_exceeded", "loop_detected",
// "cancelled", "error".
QString toRaw(ConversationAgentStopReason reason);
// Exact; nothing for any other text.
std::optional<ConversationAgentStopReason> conversationAgentStopReasonFromRaw(const QString& raw);

} // namespace vesk
