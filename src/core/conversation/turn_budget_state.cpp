#include "core/conversation/turn_budget_state.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

QString TurnBudgetPolicy::promptLine() const
{
    return QStringLiteral("工具调用次数不是完成条件，按任务的真实需要继续（可以连续多次读取）；仅设一个紧急熔断上限（每轮 ")
        + QString::number(maxToolAttempts)
        + QStringLiteral(" 次），触发后不再执行任何工具，只允许你再用文字收尾一次（那一次请求没有工具）：如实说明已完成与未完成的部分，不要声称全部完成。");
}

bool TurnBudgetState::contextOverBudget(const QList<ConversationModelMessage>& messages, qint64 maxMessages,
                                        qint64 maxTextBytes)
{
    if (messages.size() > maxMessages)
        return true;
    qint64 bytes = 0;
    for (const ConversationModelMessage& message : messages) {
        bytes += message.wireByteCount();
        if (bytes > maxTextBytes)
            return true;
    }
    return false;
}

QJsonObject TurnBudgetState::toJson() const
{
    return QJsonObject{{QStringLiteral("steps"), steps},
                       {QStringLiteral("toolCallsCount"), toolCallsCount},
                       {QStringLiteral("hostExecutions"), hostExecutions},
                       {QStringLiteral("consecutiveFormatIssues"), consecutiveFormatIssues},
                       {QStringLiteral("toolQuotaBase"), toolQuotaBase}};
}

TurnBudgetState TurnBudgetState::fromJson(const QJsonObject& object)
{
    TurnBudgetState state;
    state.steps = requiredInt(object, "steps");
    state.toolCallsCount = requiredInt(object, "toolCallsCount");
    state.hostExecutions = requiredInt(object, "hostExecutions");
    state.consecutiveFormatIssues = requiredInt(object, "consecutiveFormatIssues");
    state.toolQuotaBase = requiredInt(object, "toolQuotaBase");
    return state;
}

} // namespace vesk
