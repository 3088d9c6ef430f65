#include "core/conversation/conversation_schedule.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

QJsonObject ConversationScheduleRequest::toJson() const
{
    QJsonObject object{
        {QStringLiteral("refs"), arrayOf(refs, [](const WorkItemReference& r) { return r.toJson(); })},
        {QStringLiteral("targetDate"), dates::toJson(targetDate, DateEncoding::referenceSeconds)},
        {QStringLiteral("hasExplicitDate"), hasExplicitDate}};
    insertIfPresent(object, "explicitTime", explicitTime, DateEncoding::referenceSeconds);
    return object;
}

ConversationScheduleRequest ConversationScheduleRequest::fromJson(const QJsonObject& object)
{
    ConversationScheduleRequest request;
    request.refs = listOf<WorkItemReference>(requiredArray(object, "refs"), WorkItemReference::fromJsonValue);
    request.targetDate = requiredDate(object, "targetDate", DateEncoding::referenceSeconds);
    request.explicitTime = optionalDate(object, "explicitTime", DateEncoding::referenceSeconds);
    request.hasExplicitDate = requiredBool(object, "hasExplicitDate");
    return request;
}

} // namespace vesk
