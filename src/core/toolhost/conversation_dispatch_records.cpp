#include "core/toolhost/conversation_dispatch_records.h"

#include "core/base/json_strict.h"
#include "core/tools/conversation_tool_name.h"

namespace vesk {

using namespace json::strict;

namespace {

QJsonArray draftArray(const QList<ConversationDraftTask>& drafts)
{
    return arrayOf(drafts, [](const ConversationDraftTask& d) { return d.toJson(DateEncoding::referenceSeconds); });
}

QList<ConversationDraftTask> draftList(const QJsonArray& array)
{
    return listOf<ConversationDraftTask>(array, [](const QJsonValue& v) {
        return ConversationDraftTask::fromJson(asObject(v, "drafts"), DateEncoding::referenceSeconds);
    });
}

} // namespace

QJsonObject ConversationDispatchArguments::toJson() const
{
    return QJsonObject{{QStringLiteral("drafts"), draftArray(drafts)}, {QStringLiteral("confirmation"), confirmation.toJson()}};
}

ConversationDispatchArguments ConversationDispatchArguments::fromJson(const QJsonObject& object)
{
    return {draftList(requiredArray(object, "drafts")),
            ConversationDispatchConfirmation::fromJson(requiredObject(object, "confirmation"))};
}

QJsonObject ConversationPrepareDispatchRequest::toJson() const
{
    QJsonObject object{{QStringLiteral("targetAgent"), targetAgent}};
    if (refs)
        object.insert(QStringLiteral("refs"), WorkItemReference::toJsonArray(*refs));
    if (drafts)
        object.insert(QStringLiteral("drafts"), draftArray(*drafts));
    return object;
}

ConversationPrepareDispatchRequest ConversationPrepareDispatchRequest::fromJson(const QJsonObject& object)
{
    ConversationPrepareDispatchRequest request;
    request.refs = WorkItemReference::optionalList(object, "refs");
    if (const auto drafts = optionalArray(object, "drafts"))
        request.drafts = draftList(*drafts);
    request.targetAgent = requiredString(object, "targetAgent");
    return request;
}

ConversationToolCall ConversationToolCalls::schedule(const ConversationScheduleRequest& request, const QUuid& sessionID,
                                                     ConversationToolOrigin origin, const QString& callID)
{
    return {callID, ConversationToolName::scheduleTasks, ConversationJSON::tryEncoding(request).value_or(ConversationJSON()),
            sessionID, origin};
}

ConversationToolCall ConversationToolCalls::dispatch(const QList<ConversationDraftTask>& drafts,
                                                     const ConversationDispatchConfirmation& confirmation,
                                                     const QUuid& sessionID, ConversationToolOrigin origin,
                                                     const QString& callID)
{
    const ConversationDispatchArguments arguments{drafts, confirmation};
    return {callID, ConversationToolName::dispatchConfirmedDrafts,
            ConversationJSON::tryEncoding(arguments).value_or(ConversationJSON()), sessionID, origin};
}

} // namespace vesk
