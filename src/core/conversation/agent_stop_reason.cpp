#include "core/conversation/agent_stop_reason.h"

#include <iterator>

namespace vesk {

namespace {

constexpr const char* names[] = {
    "completed", "awaiting_review", "max_steps_reached", "budget_exceeded", "loop_detected", "cancelled", "error",
};

} // namespace

QString toRaw(ConversationAgentStopReason reason)
{
    return QString::fromLatin1(names[static_cast<int>(reason)]);
}

std::optional<ConversationAgentStopReason> conversationAgentStopReasonFromRaw(const QString& raw)
{
    for (size_t i = 0; i < std::size(names); ++i) {
        if (raw == QLatin1String(names[i]))
            return static_cast<ConversationAgentStopReason>(i);
    }
    return std::nullopt;
}

} // namespace vesk
