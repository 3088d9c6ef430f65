#include "core/tools/conversation_task_summary.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

QJsonObject ConversationTaskSummary::toJson() const
{
    QJsonObject object{{QStringLiteral("ref"), ref.toJson()},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("status"), status}};
    insertIfPresent(object, "scheduledDate", scheduledDate, DateEncoding::referenceSeconds);
    insertIfPresent(object, "priority", priority);
    return object;
}

ConversationTaskSummary ConversationTaskSummary::fromJson(const QJsonObject& object)
{
    ConversationTaskSummary summary;
    summary.ref = WorkItemReference::fromJson(requiredObject(object, "ref"));
    summary.title = requiredString(object, "title");
    summary.scheduledDate = optionalDate(object, "scheduledDate", DateEncoding::referenceSeconds);
    summary.status = requiredString(object, "status");
    summary.priority = optionalInt(object, "priority");
    return summary;
}

} // namespace vesk
