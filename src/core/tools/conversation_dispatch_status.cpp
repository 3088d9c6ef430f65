#include "core/tools/conversation_dispatch_status.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

namespace {

constexpr const char* dispatchPhaseWords[] = {"派发", "填入", "提交", "执行", "执行完成", "失败", "已取消"};

} // namespace

QString ConversationDispatchStatusItem::toRaw(Phase phase)
{
    return QString::fromUtf8(dispatchPhaseWords[static_cast<int>(phase)]);
}

std::optional<ConversationDispatchStatusItem::Phase> ConversationDispatchStatusItem::phaseFromRaw(const QString& raw)
{
    for (int i = 0; i < int(std::size(dispatchPhaseWords)); ++i) {
        if (raw == QString::fromUtf8(dispatchPhaseWords[i]))
            return static_cast<Phase>(i);
    }
    return std::nullopt;
}

QJsonObject ConversationDispatchStatusItem::toJson() const
{
    QJsonObject object{{QStringLiteral("taskTitle"), taskTitle},
                       {QStringLiteral("targetAgent"), targetAgent},
                       {QStringLiteral("phase"), toRaw(phase)},
                       {QStringLiteral("statusText"), statusText},
                       {QStringLiteral("isFailure"), isFailure}};
    if (ref)
        object.insert(QStringLiteral("ref"), ref->toJson());
    insertIfPresent(object, "runID", runID);
    insertIfPresent(object, "failureReason", failureReason);
    return object;
}

ConversationDispatchStatusItem ConversationDispatchStatusItem::fromJson(const QJsonObject& object)
{
    ConversationDispatchStatusItem item;
    if (const auto ref = optionalObject(object, "ref"))
        item.ref = WorkItemReference::fromJson(*ref);
    item.runID = optionalString(object, "runID");
    item.taskTitle = requiredString(object, "taskTitle");
    item.targetAgent = requiredString(object, "targetAgent");
    const std::optional<Phase> phase = phaseFromRaw(requiredString(object, "phase"));
    if (!phase)
        throw DecodeError("unknown dispatch phase");
    item.phase = *phase;
    item.statusText = requiredString(object, "statusText");
    item.isFailure = requiredBool(object, "isFailure");
    item.failureReason = optionalString(object, "failureReason");
    return item;
}

QJsonObject ConversationDispatchStatusResultData::toJson() const
{
    return QJsonObject{
        {QStringLiteral("items"), arrayOf(items, [](const ConversationDispatchStatusItem& i) { return i.toJson(); })}};
}

ConversationDispatchStatusResultData ConversationDispatchStatusResultData::fromJson(const QJsonObject& object)
{
    return {listOf<ConversationDispatchStatusItem>(requiredArray(object, "items"), [](const QJsonValue& v) {
        return ConversationDispatchStatusItem::fromJson(asObject(v, "items"));
    })};
}

ConversationToolResult ConversationDispatchStatusResultData::toolResult(const QString& callID) const
{
    ConversationToolResult result;
    result.callID = callID;
    for (const ConversationDispatchStatusItem& status : items) {
        ConversationToolItemResult item;
        item.ref = status.ref;
        item.status = status.isFailure ? ConversationToolItemResult::Status::failed : ConversationToolItemResult::Status::ok;
        item.code = ConversationDispatchStatusItem::toRaw(status.phase);
        if (status.runID)
            item.entityID = status.runID;
        else if (status.ref)
            item.entityID = status.ref->id;
        item.reason = status.failureReason;
        result.items.append(item);
    }
    result.status = ConversationToolResult::derivedStatus(result.items);
    result.data = ConversationJSON::tryEncoding(*this);
    return result;
}

QJsonObject ConversationPrepareDispatchResultData::toJson() const
{
    return QJsonObject{{QStringLiteral("reviewID"), reviewID},
                       {QStringLiteral("targetAgent"), targetAgent},
                       {QStringLiteral("fullContent"), fullContent},
                       {QStringLiteral("supportsAutoSubmit"), supportsAutoSubmit},
                       {QStringLiteral("tasksCount"), tasksCount}};
}

ConversationPrepareDispatchResultData ConversationPrepareDispatchResultData::fromJson(const QJsonObject& object)
{
    return {requiredString(object, "reviewID"), requiredString(object, "targetAgent"),
            requiredString(object, "fullContent"), requiredBool(object, "supportsAutoSubmit"),
            requiredInt(object, "tasksCount")};
}

ConversationToolResult ConversationPrepareDispatchResultData::toolResult(const QString& callID) const
{
    ConversationToolResult result;
    result.callID = callID;
    result.status = ConversationToolStatus::awaitingReview;
    ConversationToolItemResult item;
    item.code = QStringLiteral("awaiting_review");
    item.entityID = reviewID;
    result.items.append(item);
    result.data = ConversationJSON::tryEncoding(*this);
    return result;
}

} // namespace vesk
