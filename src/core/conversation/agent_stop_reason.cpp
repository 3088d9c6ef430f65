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

bool isUnfinished(ConversationAgentStopReason reason)
{
    return reason == ConversationAgentStopReason::maxStepsReached || reason == ConversationAgentStopReason::budgetExceeded;
}

std::optional<QString> turnBadgeTitle(ConversationAgentStopReason reason)
{
    switch (reason) {
    case ConversationAgentStopReason::completed:
    case ConversationAgentStopReason::awaitingReview:
        return std::nullopt;
    case ConversationAgentStopReason::maxStepsReached:
    case ConversationAgentStopReason::budgetExceeded:
        return QStringLiteral("预算耗尽");
    case ConversationAgentStopReason::loopDetected:
        return QStringLiteral("无进展停下");
    case ConversationAgentStopReason::cancelled:
        return QStringLiteral("已停止");
    case ConversationAgentStopReason::error:
        return QStringLiteral("失败");
    }
    return std::nullopt;
}

} // namespace vesk
