#include "core/tools/work_context_item.h"

#include "core/base/enum_names.h"
#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

QJsonObject WorkContextItem::toJson(DateEncoding encoding) const
{
    QJsonObject object{{QStringLiteral("ref"), ref.toJson()},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("isScheduled"), isScheduled},
                       {QStringLiteral("statusText"), statusText}};
    insertIfPresent(object, "detail", detail);
    insertIfPresent(object, "date", date, encoding);
    insertIfPresent(object, "priority", priority);
    insertIfPresent(object, "prioritySource", prioritySource);
    insertIfPresent(object, "deliverable", deliverable);
    insertIfPresent(object, "acceptanceCriteria", acceptanceCriteria);
    insertIfPresent(object, "confirmationNotes", confirmationNotes);
    return object;
}

WorkContextItem WorkContextItem::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    WorkContextItem item;
    item.ref = WorkItemReference::fromJson(requiredObject(object, "ref"));
    item.title = requiredString(object, "title");
    item.detail = optionalString(object, "detail");
    item.date = optionalDate(object, "date", encoding);
    item.priority = optionalInt(object, "priority");
    item.prioritySource = optionalString(object, "prioritySource");
    item.isScheduled = optionalBool(object, "isScheduled").value_or(false);
    item.statusText = optionalString(object, "statusText").value_or(QString());
    item.deliverable = optionalString(object, "deliverable");
    item.acceptanceCriteria = optionalStringList(object, "acceptanceCriteria");
    item.confirmationNotes = optionalStringList(object, "confirmationNotes");
    return item;
}

namespace {

constexpr const char* queryIntentRawNames[] = {
    "queryAll",          "queryUrgent",     "queryPending",    "queryDelegatable", "newTask",
    "modifySelection",   "conversation",    "followUp",        "scheduleSelection", "prepareDispatch",
    "confirmDispatch",   "cancelDispatch",  "queryExecutions", "explainPrevious",  "explainMethod",
    "modifyRequest",
};

} // namespace

QString toRaw(WorkContextQueryIntent intent)
{
    return enums::rawName(queryIntentRawNames, intent);
}

std::optional<WorkContextQueryIntent> workContextQueryIntentFromRaw(const QString& raw)
{
    return enums::fromRawName<WorkContextQueryIntent>(queryIntentRawNames, raw);
}

} // namespace vesk
