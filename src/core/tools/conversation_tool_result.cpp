#include "core/tools/conversation_tool_result.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

QString toRaw(ConversationToolStatus status)
{
    switch (status) {
    case ConversationToolStatus::ok:
        return QStringLiteral("ok");
    case ConversationToolStatus::partial:
        return QStringLiteral("partial");
    case ConversationToolStatus::failed:
        return QStringLiteral("failed");
    case ConversationToolStatus::awaitingReview:
        return QStringLiteral("awaiting_review");
    }
    return {};
}

std::optional<ConversationToolStatus> conversationToolStatusFromRaw(const QString& raw)
{
    for (auto status : {ConversationToolStatus::ok, ConversationToolStatus::partial, ConversationToolStatus::failed,
                        ConversationToolStatus::awaitingReview}) {
        if (toRaw(status) == raw)
            return status;
    }
    return std::nullopt;
}

ConversationToolItemResult ConversationToolItemResult::withEffect(std::optional<OperationEffect> newEffect) const
{
    ConversationToolItemResult copy = *this;
    copy.effect = std::move(newEffect);
    return copy;
}

QJsonObject ConversationToolItemResult::toJson() const
{
    QJsonObject object{{QStringLiteral("status"), status == Status::failed ? QStringLiteral("failed") : QStringLiteral("ok")},
                       {QStringLiteral("code"), code}};
    if (ref)
        object.insert(QStringLiteral("ref"), ref->toJson());
    insertIfPresent(object, "entityID", entityID);
    insertIfPresent(object, "reason", reason);
    if (receipt)
        object.insert(QStringLiteral("receipt"), receipt->toJson());
    insertIfPresent(object, "latestFact", latestFact);
    if (effect)
        object.insert(QStringLiteral("effect"), effect->toJson());
    insertIfPresent(object, "summary", summary);
    return object;
}

ConversationToolItemResult ConversationToolItemResult::fromJson(const QJsonObject& object)
{
    ConversationToolItemResult item;
    if (const auto ref = optionalObject(object, "ref"))
        item.ref = WorkItemReference::fromJson(*ref);
    const QString status = requiredString(object, "status");
    if (status == QLatin1String("ok"))
        item.status = Status::ok;
    else if (status == QLatin1String("failed"))
        item.status = Status::failed;
    else
        throw DecodeError("unknown item status");
    item.code = requiredString(object, "code");
    item.entityID = optionalString(object, "entityID");
    item.reason = optionalString(object, "reason");
    if (const auto receipt = optionalObject(object, "receipt"))
        item.receipt = OperationReceipt::fromJson(*receipt);
    item.latestFact = optionalString(object, "latestFact");
    if (const auto effect = optionalObject(object, "effect"))
        item.effect = OperationEffect::fromJson(*effect);
    item.summary = optionalString(object, "summary");
    return item;
}

ConversationToolResult ConversationToolResult::failed(const QString& callID, const QString& reason)
{
    ConversationToolResult result;
    result.callID = callID;
    result.status = ConversationToolStatus::failed;
    result.failureReason = reason;
    return result;
}

ConversationToolStatus ConversationToolResult::derivedStatus(const QList<ConversationToolItemResult>& items)
{
    bool anyOk = false;
    bool anyFailed = false;
    for (const auto& item : items) {
        if (item.status == ConversationToolItemResult::Status::ok)
            anyOk = true;
        else
            anyFailed = true;
    }
    if (!anyFailed)
        return ConversationToolStatus::ok;
    if (!anyOk)
        return ConversationToolStatus::failed;
    return ConversationToolStatus::partial;
}

QList<QUuid> ConversationToolResult::receiptRefs() const
{
    QList<QUuid> ids;
    for (const auto& receipt : receipts)
        ids.append(receipt.id);
    return ids;
}

ConversationToolResult ConversationToolResult::mappingItems(
    const std::function<ConversationToolItemResult(qsizetype, const ConversationToolItemResult&)>& transform) const
{
    ConversationToolResult copy = *this;
    for (qsizetype index = 0; index < copy.items.size(); ++index)
        copy.items[index] = transform(index, items.at(index));
    return copy;
}

ConversationToolResult ConversationToolResult::dispatch(const QString& callID, const QList<OperationReceipt>& receipts)
{
    ConversationToolResult result;
    result.callID = callID;
    for (const OperationReceipt& receipt : receipts) {
        ConversationToolItemResult item;
        const bool failed =
            receipt.status == OperationReceiptStatus::failed || receipt.status == OperationReceiptStatus::cancelled;
        item.status = failed ? ConversationToolItemResult::Status::failed : ConversationToolItemResult::Status::ok;
        item.code = toRaw(receipt.status);
        item.entityID = receipt.itemID;
        item.reason = receipt.failureReason;
        item.receipt = receipt;
        result.items.append(item);
    }
    result.receipts = receipts;
    result.status = derivedStatus(result.items);
    return result;
}

QJsonObject ConversationToolResult::toJson() const
{
    QJsonObject object{
        {QStringLiteral("callID"), callID},
        {QStringLiteral("status"), toRaw(status)},
        {QStringLiteral("items"), arrayOf(items, [](const ConversationToolItemResult& i) { return i.toJson(); })},
        {QStringLiteral("entityRefs"), arrayOf(entityRefs, [](const WorkItemReference& r) { return r.toJson(); })},
        {QStringLiteral("receipts"), arrayOf(receipts, [](const OperationReceipt& r) { return r.toJson(); })},
    };
    insertIfPresent(object, "failureReason", failureReason);
    if (data)
        object.insert(QStringLiteral("data"), data->toJsonValue());
    return object;
}

ConversationToolResult ConversationToolResult::fromJson(const QJsonObject& object)
{
    ConversationToolResult result;
    result.callID = requiredString(object, "callID");
    const std::optional<ConversationToolStatus> status = conversationToolStatusFromRaw(requiredString(object, "status"));
    if (!status)
        throw DecodeError("unknown tool status");
    result.status = *status;
    result.items = listOf<ConversationToolItemResult>(requiredArray(object, "items"), [](const QJsonValue& v) {
        return ConversationToolItemResult::fromJson(asObject(v, "items"));
    });
    result.entityRefs = listOf<WorkItemReference>(requiredArray(object, "entityRefs"), WorkItemReference::fromJsonValue);
    result.failureReason = optionalString(object, "failureReason");
    result.receipts = listOf<OperationReceipt>(requiredArray(object, "receipts"), [](const QJsonValue& v) {
        return OperationReceipt::fromJson(asObject(v, "receipts"));
    });
    const QJsonValue data = object.value(QStringLiteral("data"));
    if (!data.isNull() && !data.isUndefined())
        result.data = ConversationJSON::fromJsonValue(data);
    return result;
}

} // namespace vesk
