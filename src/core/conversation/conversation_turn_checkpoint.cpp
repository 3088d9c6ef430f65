#include "core/conversation/conversation_turn_checkpoint.h"

#include "core/base/json_strict.h"
#include "core/base/uuid.h"

namespace vesk {

using namespace json::strict;

QJsonObject ConversationTurnCheckpoint::Step::toJson() const
{
    QJsonObject object{{QStringLiteral("name"), name}, {QStringLiteral("callID"), callID}};
    insertIfPresent(object, "resultCode", resultCode);
    insertIfPresent(object, "detail", detail);
    return object;
}

ConversationTurnCheckpoint::Step ConversationTurnCheckpoint::Step::fromJson(const QJsonObject& object)
{
    return Step{requiredString(object, "name"), requiredString(object, "callID"), optionalString(object, "resultCode"),
                optionalString(object, "detail")};
}

QJsonObject ConversationTurnCheckpoint::toJson() const
{
    const auto steps = [](const QList<Step>& list) { return arrayOf(list, [](const Step& s) { return s.toJson(); }); };
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("turnID"), turnID},
        {QStringLiteral("sessionID"), uuidString(sessionID)},
        {QStringLiteral("request"), request},
        {QStringLiteral("createdAt"), dates::toJson(createdAt, DateEncoding::referenceSeconds)},
        {QStringLiteral("stopReason"), toRaw(stopReason)},
        {QStringLiteral("resultSetIDs"), stringArray(resultSetIDs)},
        {QStringLiteral("budget"), budget.toJson()},
        {QStringLiteral("completed"), steps(completed)},
        {QStringLiteral("pending"), steps(pending)},
        {QStringLiteral("receipts"), arrayOf(receipts, [](const OperationReceipt& r) { return r.toJson(); })},
        {QStringLiteral("reason"), reason},
    };
    insertIfPresent(object, "stopExplanation", stopExplanation);
    insertIfPresent(object, "readRevision", readRevision);
    return object;
}

ConversationTurnCheckpoint ConversationTurnCheckpoint::fromJson(const QJsonObject& object)
{
    const auto steps = [&](const char* key) {
        return listOf<Step>(requiredArray(object, key), [key](const QJsonValue& v) { return Step::fromJson(asObject(v, key)); });
    };
    ConversationTurnCheckpoint checkpoint;
    checkpoint.id = requiredString(object, "id");
    checkpoint.turnID = requiredString(object, "turnID");
    checkpoint.sessionID = requiredUUID(object, "sessionID");
    checkpoint.request = requiredString(object, "request");
    checkpoint.createdAt = requiredDate(object, "createdAt", DateEncoding::referenceSeconds);
    const std::optional<ConversationAgentStopReason> stop = conversationAgentStopReasonFromRaw(requiredString(object, "stopReason"));
    if (!stop)
        throw DecodeError("unknown stop reason");
    checkpoint.stopReason = *stop;
    checkpoint.stopExplanation = optionalString(object, "stopExplanation");
    checkpoint.resultSetIDs = requiredStringList(object, "resultSetIDs");
    checkpoint.readRevision = optionalString(object, "readRevision");
    checkpoint.budget = TurnTraceRecord::Budget::fromJson(requiredObject(object, "budget"));
    checkpoint.completed = steps("completed");
    checkpoint.pending = steps("pending");
    checkpoint.receipts = listOf<OperationReceipt>(requiredArray(object, "receipts"), [](const QJsonValue& v) {
        return OperationReceipt::fromJson(asObject(v, "receipts"));
    });
    checkpoint.reason = requiredString(object, "reason");
    return checkpoint;
}

} // namespace vesk
