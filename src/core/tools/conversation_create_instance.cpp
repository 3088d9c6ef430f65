#include "core/tools/conversation_create_instance.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

QJsonObject ConversationCreateInstanceRequest::toJson() const
{
    QJsonObject object{{QStringLiteral("title"), title}, {QStringLiteral("detail"), detail}};
    insertIfPresent(object, "scheduledAt", scheduledAt, DateEncoding::referenceSeconds);
    insertIfPresent(object, "agentName", agentName);
    return object;
}

ConversationCreateInstanceRequest ConversationCreateInstanceRequest::fromJson(const QJsonObject& object)
{
    ConversationCreateInstanceRequest request;
    request.title = requiredString(object, "title");
    request.detail = requiredString(object, "detail");
    request.scheduledAt = optionalDate(object, "scheduledAt", DateEncoding::referenceSeconds);
    request.agentName = optionalString(object, "agentName");
    return request;
}

ConversationToolResult ConversationCreateInstanceResult::toolResult(const QString& callID) const
{
    ConversationToolResult result;
    result.callID = callID;
    ConversationToolItemResult item;
    if (outcome.kind == Outcome::Case::created) {
        item.code = QStringLiteral("created");
        item.entityID = outcome.payload;
        result.status = ConversationToolStatus::ok;
        result.entityRefs.append(WorkItemReference{WorkItemReference::Source::timeline, outcome.payload});
    } else {
        item.status = ConversationToolItemResult::Status::failed;
        item.code = QStringLiteral("failed");
        item.reason = outcome.payload;
        result.status = ConversationToolStatus::failed;
        result.failureReason = outcome.payload;
    }
    result.items.append(item);
    return result;
}

ConversationCreateInstanceResult ConversationCreateInstanceResult::fromToolResult(const ConversationToolResult& result)
{
    if (!result.items.isEmpty()) {
        const ConversationToolItemResult& first = result.items.first();
        if (first.code == QLatin1String("created") && first.entityID)
            return {Outcome::created(*first.entityID)};
        if (first.reason)
            return {Outcome::failed(*first.reason)};
    }
    return {Outcome::failed(result.failureReason.value_or(QStringLiteral("没有收到操作结果")))};
}

} // namespace vesk
