#include "core/tools/conversation_result_set_record.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

namespace {

QJsonArray resultSetRefArray(const QList<WorkItemReference>& refs)
{
    return arrayOf(refs, [](const WorkItemReference& r) { return r.toJson(); });
}

} // namespace

QJsonObject ConversationResultSetRecord::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("scope"), scope},
                       {QStringLiteral("allRefs"), resultSetRefArray(allRefs)},
                       {QStringLiteral("shownRefs"), resultSetRefArray(shownRefs)},
                       {QStringLiteral("nextCursor"), nextCursor},
                       {QStringLiteral("remainingCount"), remainingCount}};
}

ConversationResultSetRecord ConversationResultSetRecord::fromJson(const QJsonObject& object)
{
    ConversationResultSetRecord record;
    record.id = requiredString(object, "id");
    record.scope = requiredString(object, "scope");
    record.allRefs = listOf<WorkItemReference>(requiredArray(object, "allRefs"), WorkItemReference::fromJsonValue);
    record.shownRefs = listOf<WorkItemReference>(requiredArray(object, "shownRefs"), WorkItemReference::fromJsonValue);
    record.nextCursor = requiredInt(object, "nextCursor");
    record.remainingCount = requiredInt(object, "remainingCount");
    return record;
}

} // namespace vesk
