#pragma once

#include "core/base/date_coding.h"
#include "core/tools/conversation_json.h"
#include "core/tools/operation_effect.h"
#include "core/tools/operation_receipt.h"
#include "core/tools/work_item_reference.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// Overall status of a tool result.
enum class ConversationToolStatus { ok, partial, failed, awaitingReview };

QString toRaw(ConversationToolStatus status); // "ok", "partial", "failed", "awaiting_review"
std::optional<ConversationToolStatus> conversationToolStatusFromRaw(const QString& raw);

// The outcome of a tool call for one work item.
struct ConversationToolItemResult {
    enum class Status { ok, failed };

    std::optional<WorkItemReference> ref;
    Status status = Status::ok;
    QString code; // as a rule a ConversationResultCode raw value
    std::optional<QString> entityID;
    std::optional<QString> reason;
    std::optional<OperationReceipt> receipt;
    std::optional<QString> latestFact;
    std::optional<OperationEffect> effect;
    std::optional<QString> summary;

    bool operator==(const ConversationToolItemResult&) const = default;

    // A copy with `effect` replaced (absent allowed).
    ConversationToolItemResult withEffect(std::optional<OperationEffect> newEffect) const;

    // "status" and "code" required; absent optionals are left out and read from missing or null.
    // Receipt dates are written as seconds since 2001.
    QJsonObject toJson() const;
    static ConversationToolItemResult fromJson(const QJsonObject& object);
};

// The answer to one tool call.
struct ConversationToolResult {
    QString callID;
    ConversationToolStatus status = ConversationToolStatus::ok;
    QList<ConversationToolItemResult> items;
    QList<WorkItemReference> entityRefs;
    std::optional<QString> failureReason;
    QList<OperationReceipt> receipts;
    std::optional<ConversationJSON> data;

    bool operator==(const ConversationToolResult&) const = default;

    // Status failed with the reason, no items, references, receipts or data: the shape of every
    // refusal.
    static ConversationToolResult failed(const QString& callID, const QString& reason);
    // No items or all ok: ok; all failed: failed; a mix: partial.
    static ConversationToolStatus derivedStatus(const QList<ConversationToolItemResult>& items);
    // The identifier of each receipt, in order.
    QList<QUuid> receiptRefs() const;
    // A copy whose items are replaced by what `transform` gives for (index, item); every other
    // field, the status included, stays as it is.
    ConversationToolResult mappingItems(
        const std::function<ConversationToolItemResult(qsizetype, const ConversationToolItemResult&)>& transform) const;

    // The result of a confirmed dispatch: one item per receipt (no reference; failed for a failed
    // or cancelled receipt; the status name as code; the receipt's item id, reason and the receipt
    // itself), the receipts unchanged, the status derived from the items.
    static ConversationToolResult dispatch(const QString& callID, const QList<OperationReceipt>& receipts);

    // "callID", "status", "items", "entityRefs" and "receipts" required; a null "data" reads absent.
    QJsonObject toJson() const;
    static ConversationToolResult fromJson(const QJsonObject& object);
};

} // namespace vesk
