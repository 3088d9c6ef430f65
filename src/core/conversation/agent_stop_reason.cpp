#include "core/conversation/agent_stop_reason.h"

#include "core/base/enum_names.h"

namespace vesk {

namespace {

constexpr const char* stopReasonRawNames[] = {
    "completed", "awaiting_review", "max_steps_reached", "budget_exceeded", "loop_detected", "cancelled", "error",
};

} // namespace

QString toRaw(ConversationAgentStopReason reason)
{
    return enums::rawName(stopReasonRawNames, reason);
}

std::optional<ConversationAgentStopReason> conversationAgentStopReasonFromRaw(const QString& raw)
{
    return enums::fromRawName<ConversationAgentStopReason>(stopReasonRawNames, raw);
}

} // namespace vesk
