#include "core/tools/operation_receipt.h"

#include "core/base/json_strict.h"
#include "core/base/uuid.h"

namespace vesk {

using namespace json::strict;

namespace {

constexpr const char* statusNames[] = {
    "scheduled", "updated",   "created", "sourceGone", "unscheduled", "handoffPending", "filledIn",
    "pendingUserSubmit", "submitted", "running", "completed", "partiallyCompleted", "failed",
    "cancelled", "resultUnknown",
};

constexpr const char* stageNames[] = {
    "accessibilityCheck", "activateApp", "newSession", "findComposer", "paste", "readback", "submit",
};

constexpr const char* kindNames[] = {"schedule", "edit", "createInstance", "dispatch"};

template <class E, size_t N>
std::optional<E> fromNames(const char* const (&names)[N], const QString& raw)
{
    for (size_t i = 0; i < N; ++i) {
        if (raw == QLatin1String(names[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

} // namespace

QString toRaw(OperationReceiptStatus status)
{
    return QString::fromLatin1(statusNames[static_cast<int>(status)]);
}

std::optional<OperationReceiptStatus> operationReceiptStatusFromRaw(const QString& raw)
{
    return fromNames<OperationReceiptStatus>(statusNames, raw);
}

QString toRaw(AgentDispatchStage stage)
{
    return QString::fromLatin1(stageNames[static_cast<int>(stage)]);
}

std::optional<AgentDispatchStage> agentDispatchStageFromRaw(const QString& raw)
{
    return fromNames<AgentDispatchStage>(stageNames, raw);
}

QString OperationReceipt::toRaw(Kind kind)
{
    return QString::fromLatin1(kindNames[static_cast<int>(kind)]);
}

std::optional<OperationReceipt::Kind> OperationReceipt::kindFromRaw(const QString& raw)
{
    return fromNames<Kind>(kindNames, raw);
}

QJsonObject OperationReceipt::toJson(DateEncoding encoding) const
{
    QJsonObject object{{QStringLiteral("id"), uuidString(id)},
                       {QStringLiteral("sessionID"), uuidString(sessionID)},
                       {QStringLiteral("kind"), toRaw(kind)},
                       {QStringLiteral("itemTitle"), itemTitle},
                       {QStringLiteral("status"), vesk::toRaw(status)},
                       {QStringLiteral("createdAt"), dates::toJson(createdAt, encoding)}};
    insertIfPresent(object, "itemID", itemID);
    insertIfPresent(object, "turn", turn);
    insertIfPresent(object, "failureReason", failureReason);
    if (failureStage)
        object.insert(QStringLiteral("failureStage"), vesk::toRaw(*failureStage));
    insertIfPresent(object, "failureCode", failureCode);
    insertIfPresent(object, "runID", runID);
    return object;
}

OperationReceipt OperationReceipt::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    OperationReceipt receipt;
    receipt.id = requiredUUID(object, "id");
    receipt.sessionID = requiredUUID(object, "sessionID");
    const std::optional<Kind> kind = kindFromRaw(requiredString(object, "kind"));
    if (!kind)
        throw DecodeError("unknown receipt kind");
    receipt.kind = *kind;
    receipt.itemTitle = requiredString(object, "itemTitle");
    receipt.itemID = optionalString(object, "itemID");
    receipt.turn = optionalInt(object, "turn");
    const std::optional<OperationReceiptStatus> status = operationReceiptStatusFromRaw(requiredString(object, "status"));
    if (!status)
        throw DecodeError("unknown receipt status");
    receipt.status = *status;
    receipt.failureReason = optionalString(object, "failureReason");
    if (const std::optional<QString> stage = optionalString(object, "failureStage")) {
        receipt.failureStage = agentDispatchStageFromRaw(*stage);
        if (!receipt.failureStage)
            throw DecodeError("unknown dispatch stage");
    }
    receipt.failureCode = optionalString(object, "failureCode");
    receipt.runID = optionalString(object, "runID");
    receipt.createdAt = requiredDate(object, "createdAt", encoding);
    return receipt;
}

} // namespace vesk
