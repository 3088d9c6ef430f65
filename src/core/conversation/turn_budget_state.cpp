#include "core/conversation/turn_budget_state.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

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
