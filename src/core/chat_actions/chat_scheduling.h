#pragma once

#include "core/tools/conversation_tool_call.h"
#include "core/tools/operation_receipt.h"
#include "core/tools/work_item_reference.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace vesk {

class ConversationEngine;
class ConversationTaskBoard;

// Scheduling from chat: the chat's own road to the plan, without the model, and the receipts its
// actions leave. Main thread only.
class ChatScheduling final {
public:
    ChatScheduling(ConversationEngine& engine, ConversationTaskBoard& board);

    // Puts the items on the plan at the date and time the user's words name; one notice, a receipt
    // per definite outcome, the panel settled. A deferred tool counts as failed.
    void schedule(const QUuid& sessionID, const QString& userText, const QList<WorkItemReference>& refs,
                  ConversationToolOrigin origin);
    void addSelectedToSchedule(const QUuid& sessionID, const QString& userText);
    // One receipt of a chat action, tied to the turn in progress; nothing without a receipt store.
    void recordReceipt(const QUuid& sessionID, OperationReceipt::Kind kind, const QString& itemTitle,
                       OperationReceiptStatus status, const std::optional<QString>& failureReason,
                       const std::optional<QString>& runID, const std::optional<QString>& itemID);

private:
    // The local reply path's calendar and clock times.
    const QTimeZone& timeZone() const;
    std::optional<QDateTime> timeOfDayOn(const QDate& day, int hour, int minute) const;

    ConversationEngine& engine_;
    ConversationTaskBoard& board_;
};

} // namespace vesk
