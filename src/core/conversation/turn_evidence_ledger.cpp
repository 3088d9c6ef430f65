#include "core/conversation/turn_evidence_ledger.h"

#include "core/base/json_strict.h"
#include "core/base/uuid.h"

namespace vesk {

using namespace json::strict;

QJsonObject QueryEvidence::toJson() const
{
    QJsonObject object{
        {QStringLiteral("toolName"), toolName},
        {QStringLiteral("callID"), callID},
        {QStringLiteral("scope"), scope},
        {QStringLiteral("sessionID"), uuidString(sessionID)},
        {QStringLiteral("status"), status == Status::succeeded ? QStringLiteral("succeeded") : QStringLiteral("failed")},
        {QStringLiteral("items"), arrayOf(items, [](const ConversationTaskSummary& s) { return s.toJson(); })},
        {QStringLiteral("at"), dates::toJson(at, DateEncoding::referenceSeconds)}};
    insertIfPresent(object, "resultSetID", resultSetID);
    insertIfPresent(object, "snapshotRevision", snapshotRevision);
    insertIfPresent(object, "totalCount", totalCount);
    insertIfPresent(object, "pageCount", pageCount);
    insertIfPresent(object, "remainingCount", remainingCount);
    insertIfPresent(object, "sessionDraftCount", sessionDraftCount);
    return object;
}

QueryEvidence QueryEvidence::fromJson(const QJsonObject& object)
{
    QueryEvidence evidence;
    evidence.toolName = requiredString(object, "toolName");
    evidence.callID = requiredString(object, "callID");
    evidence.scope = requiredString(object, "scope");
    evidence.sessionID = requiredUUID(object, "sessionID");
    const QString status = requiredString(object, "status");
    if (status == QLatin1String("succeeded"))
        evidence.status = Status::succeeded;
    else if (status == QLatin1String("failed"))
        evidence.status = Status::failed;
    else
        throw DecodeError("unknown evidence status");
    evidence.resultSetID = optionalString(object, "resultSetID");
    evidence.snapshotRevision = optionalString(object, "snapshotRevision");
    evidence.totalCount = optionalInt(object, "totalCount");
    evidence.pageCount = optionalInt(object, "pageCount");
    evidence.remainingCount = optionalInt(object, "remainingCount");
    evidence.sessionDraftCount = optionalInt(object, "sessionDraftCount");
    evidence.items = listOf<ConversationTaskSummary>(requiredArray(object, "items"), [](const QJsonValue& v) {
        return ConversationTaskSummary::fromJson(asObject(v, "items"));
    });
    evidence.at = requiredDate(object, "at", DateEncoding::referenceSeconds);
    return evidence;
}

QJsonObject TurnEvidenceLedger::toJson() const
{
    return QJsonObject{
        {QStringLiteral("entries"), arrayOf(entries, [](const QueryEvidence& e) { return e.toJson(); })}};
}

TurnEvidenceLedger TurnEvidenceLedger::fromJson(const QJsonObject& object)
{
    TurnEvidenceLedger ledger;
    ledger.entries = listOf<QueryEvidence>(requiredArray(object, "entries"), [](const QJsonValue& v) {
        return QueryEvidence::fromJson(asObject(v, "entries"));
    });
    return ledger;
}

} // namespace vesk
