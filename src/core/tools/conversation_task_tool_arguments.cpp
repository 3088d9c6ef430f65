#include "core/tools/conversation_task_tool_arguments.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

namespace {

void insertReferences(QJsonObject& object, const char* key, const std::optional<QList<WorkItemReference>>& refs)
{
    if (refs)
        object.insert(QLatin1String(key), WorkItemReference::toJsonArray(*refs));
}

} // namespace

QJsonObject ConversationQueryTasksArguments::toJson() const
{
    QJsonObject object{{QStringLiteral("scope"), scope}};
    insertIfPresent(object, "cursor", cursor);
    insertIfPresent(object, "limit", limit);
    insertIfPresent(object, "excludeResultSetID", excludeResultSetID);
    insertIfPresent(object, "resultSetID", resultSetID);
    insertReferences(object, "frozenRefs", frozenRefs);
    insertReferences(object, "excludeRefs", excludeRefs);
    return object;
}

ConversationQueryTasksArguments ConversationQueryTasksArguments::fromJson(const QJsonObject& object)
{
    ConversationQueryTasksArguments arguments;
    arguments.scope = requiredString(object, "scope");
    arguments.cursor = optionalInt(object, "cursor");
    arguments.limit = optionalInt(object, "limit");
    arguments.excludeResultSetID = optionalString(object, "excludeResultSetID");
    arguments.resultSetID = optionalString(object, "resultSetID");
    arguments.frozenRefs = WorkItemReference::optionalList(object, "frozenRefs");
    arguments.excludeRefs = WorkItemReference::optionalList(object, "excludeRefs");
    return arguments;
}

QJsonObject ConversationAdoptTasksArguments::toJson() const
{
    QJsonObject object;
    insertReferences(object, "refs", refs);
    insertIfPresent(object, "resultSetID", resultSetID);
    insertIfPresent(object, "targetDate", targetDate, DateEncoding::referenceSeconds);
    insertIfPresent(object, "explicitTime", explicitTime, DateEncoding::referenceSeconds);
    insertIfPresent(object, "hasExplicitDate", hasExplicitDate);
    return object;
}

ConversationAdoptTasksArguments ConversationAdoptTasksArguments::fromJson(const QJsonObject& object)
{
    ConversationAdoptTasksArguments arguments;
    arguments.refs = WorkItemReference::optionalList(object, "refs");
    arguments.resultSetID = optionalString(object, "resultSetID");
    arguments.targetDate = optionalDate(object, "targetDate", DateEncoding::referenceSeconds);
    arguments.explicitTime = optionalDate(object, "explicitTime", DateEncoding::referenceSeconds);
    arguments.hasExplicitDate = optionalBool(object, "hasExplicitDate");
    return arguments;
}

QJsonObject ConversationQueryDispatchStatusRequest::toJson() const
{
    QJsonObject object;
    insertReferences(object, "refs", refs);
    insertIfPresent(object, "runIDs", runIDs);
    return object;
}

ConversationQueryDispatchStatusRequest ConversationQueryDispatchStatusRequest::fromJson(const QJsonObject& object)
{
    return {WorkItemReference::optionalList(object, "refs"), optionalStringList(object, "runIDs")};
}

QJsonObject ConversationReadExecutionResultRequest::toJson() const
{
    QJsonObject object;
    insertReferences(object, "refs", refs);
    insertIfPresent(object, "runIDs", runIDs);
    insertIfPresent(object, "targetAgent", targetAgent);
    return object;
}

ConversationReadExecutionResultRequest ConversationReadExecutionResultRequest::fromJson(const QJsonObject& object)
{
    return {WorkItemReference::optionalList(object, "refs"), optionalStringList(object, "runIDs"),
            optionalString(object, "targetAgent")};
}

} // namespace vesk
