#include "core/tools/operation_receipt.h"

#include "core/base/enum_names.h"
#include "core/base/json_strict.h"
#include "core/base/uuid.h"

namespace vesk {

using namespace json::strict;

namespace {

constexpr const char* receiptStatusRawNames[] = {
    "scheduled", "updated",   "created", "sourceGone", "unscheduled", "handoffPending", "filledIn",
    "pendingUserSubmit", "submitted", "running", "completed", "partiallyCompleted", "failed",
    "cancelled", "resultUnknown",
};

constexpr const char* dispatchStageRawNames[] = {
    "accessibilityCheck", "activateApp", "newSession", "findComposer", "paste", "readback", "submit",
};

constexpr const char* receiptKindRawNames[] = {"schedule", "edit", "createInstance", "dispatch"};

} // namespace

QString toRaw(OperationReceiptStatus status)
{
    return enums::rawName(receiptStatusRawNames, status);
}

QString displayName(OperationReceiptStatus status)
{
    static const char* const names[] = {
        "已加入日程",
        "已更新",
        "已创建",
        "来源已不在待处理列表，未执行本次操作",
        "已转入待排期（还没有排日期）",
        "正在交接，尚未确认提交",
        "已填入，待你在目标工具中提交",
        "待你在目标工具中粘贴并提交",
        "已提交",
        "执行中",
        "执行完成",
        "部分完成，仍需处理",
        "失败",
        "已取消",
        "结果未知，需要核对",
    };
    return QString::fromUtf8(names[static_cast<int>(status)]);
}

std::optional<OperationReceiptStatus> operationReceiptStatusFromRaw(const QString& raw)
{
    return enums::fromRawName<OperationReceiptStatus>(receiptStatusRawNames, raw);
}

QString toRaw(AgentDispatchStage stage)
{
    return enums::rawName(dispatchStageRawNames, stage);
}

std::optional<AgentDispatchStage> agentDispatchStageFromRaw(const QString& raw)
{
    return enums::fromRawName<AgentDispatchStage>(dispatchStageRawNames, raw);
}

QString OperationReceipt::toRaw(Kind kind)
{
    return enums::rawName(receiptKindRawNames, kind);
}

std::optional<OperationReceipt::Kind> OperationReceipt::kindFromRaw(const QString& raw)
{
    return enums::fromRawName<Kind>(receiptKindRawNames, raw);
}

QString OperationReceipt::text() const
{
    QString line = QStringLiteral("「") + itemTitle + QStringLiteral("」") + displayName(status);
    if (failureReason)
        line += QStringLiteral("：") + *failureReason;
    return line + QStringLiteral("。");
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
