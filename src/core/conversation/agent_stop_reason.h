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
// Only max_steps_reached and budget_exceeded leave work the user can continue.
bool isUnfinished(ConversationAgentStopReason reason);
// The short label shown with a reply that stopped for this reason; nothing for completed turns
// and turns waiting for a review.
std::optional<QString> turnBadgeTitle(ConversationAgentStopReason reason);

} // namespace vesk
