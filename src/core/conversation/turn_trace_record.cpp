#include "core/conversation/turn_trace_record.h"

#include "core/base/json_strict.h"
#include "core/base/uuid.h"

namespace vesk {

using namespace json::strict;

QJsonObject TurnTraceRecord::ToolCall::toJson() const
{
    QJsonObject object{{QStringLiteral("callID"), callID},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("arguments"), arguments},
                       {QStringLiteral("status"), status}};
    insertIfPresent(object, "failureReason", failureReason);
    insertIfPresent(object, "cursor", cursor);
    return object;
}

TurnTraceRecord::ToolCall TurnTraceRecord::ToolCall::fromJson(const QJsonObject& object)
{
    ToolCall call;
    call.callID = requiredString(object, "callID");
    call.name = requiredString(object, "name");
    call.arguments = requiredString(object, "arguments");
    call.status = requiredString(object, "status");
    call.failureReason = optionalString(object, "failureReason");
    call.cursor = optionalInt(object, "cursor");
    return call;
}

QJsonObject TurnTraceRecord::Query::toJson() const
{
    QJsonObject object{{QStringLiteral("callID"), callID}, {QStringLiteral("scope"), scope}, {QStringLiteral("status"), status}};
    insertIfPresent(object, "resultSetID", resultSetID);
    insertIfPresent(object, "snapshotRevision", snapshotRevision);
    insertIfPresent(object, "totalCount", totalCount);
    insertIfPresent(object, "pageCount", pageCount);
    insertIfPresent(object, "remainingCount", remainingCount);
    insertIfPresent(object, "sessionDraftCount", sessionDraftCount);
    return object;
}

TurnTraceRecord::Query TurnTraceRecord::Query::fromJson(const QJsonObject& object)
{
    Query query;
    query.callID = requiredString(object, "callID");
    query.scope = requiredString(object, "scope");
    query.status = requiredString(object, "status");
    query.resultSetID = optionalString(object, "resultSetID");
    query.snapshotRevision = optionalString(object, "snapshotRevision");
    query.totalCount = optionalInt(object, "totalCount");
    query.pageCount = optionalInt(object, "pageCount");
    query.remainingCount = optionalInt(object, "remainingCount");
    query.sessionDraftCount = optionalInt(object, "sessionDraftCount");
    return query;
}

QJsonObject TurnTraceRecord::Budget::toJson() const
{
    return QJsonObject{{QStringLiteral("modelRounds"), modelRounds},
                       {QStringLiteral("toolAttempts"), toolAttempts},
                       {QStringLiteral("hostExecutions"), hostExecutions},
                       {QStringLiteral("maxToolAttempts"), maxToolAttempts}};
}

TurnTraceRecord::Budget TurnTraceRecord::Budget::fromJson(const QJsonObject& object)
{
    Budget budget;
    budget.modelRounds = requiredInt(object, "modelRounds");
    budget.toolAttempts = requiredInt(object, "toolAttempts");
    budget.hostExecutions = requiredInt(object, "hostExecutions");
    budget.maxToolAttempts = requiredInt(object, "maxToolAttempts");
    return budget;
}

QJsonObject TurnTraceRecord::toJson() const
{
    QJsonObject object{
        {QStringLiteral("turnID"), turnID},
        {QStringLiteral("sessionID"), uuidString(sessionID)},
        {QStringLiteral("createdAt"), dates::toJson(createdAt, DateEncoding::referenceSeconds)},
        {QStringLiteral("requestedScope"), stringArray(requestedScope)},
        {QStringLiteral("toolCatalogVersion"), toolCatalogVersion},
        {QStringLiteral("toolCalls"), arrayOf(toolCalls, [](const ToolCall& c) { return c.toJson(); })},
        {QStringLiteral("queries"), arrayOf(queries, [](const Query& q) { return q.toJson(); })},
        {QStringLiteral("budget"), budget.toJson()},
        {QStringLiteral("stopReason"), stopReason},
        {QStringLiteral("evidenceRefs"), stringArray(evidenceRefs)},
    };
    insertIfPresent(object, "stopExplanation", stopExplanation);
    return object;
}

TurnTraceRecord TurnTraceRecord::fromJson(const QJsonObject& object)
{
    TurnTraceRecord record;
    record.turnID = requiredString(object, "turnID");
    record.sessionID = requiredUUID(object, "sessionID");
    record.createdAt = requiredDate(object, "createdAt", DateEncoding::referenceSeconds);
    record.requestedScope = requiredStringList(object, "requestedScope");
    record.toolCatalogVersion = requiredString(object, "toolCatalogVersion");
    record.toolCalls = listOf<ToolCall>(requiredArray(object, "toolCalls"), [](const QJsonValue& v) {
        return ToolCall::fromJson(asObject(v, "toolCalls"));
    });
    record.queries = listOf<Query>(requiredArray(object, "queries"), [](const QJsonValue& v) {
        return Query::fromJson(asObject(v, "queries"));
    });
    record.budget = Budget::fromJson(requiredObject(object, "budget"));
    record.stopReason = requiredString(object, "stopReason");
    record.stopExplanation = optionalString(object, "stopExplanation");
    record.evidenceRefs = requiredStringList(object, "evidenceRefs");
    return record;
}

} // namespace vesk
