#pragma once

#include "core/conversation/conversation_model_message.h"
#include "core/conversation/turn_budget_state.h"
#include "core/conversation/turn_evidence_ledger.h"
#include "core/conversation/turn_outcome_ledger.h"
#include "core/conversation/turn_progress_tracker.h"
#include "core/conversation/turn_receipt_collector.h"
#include "core/conversation/turn_trace_record.h"
#include "core/tools/conversation_execution_read_collector.h"
#include "core/tools/conversation_tool_result.h"
#include "core/tools/operation_receipt.h"
#include "core/tools/work_context_item.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vesk {

// Everything one agent turn needs to continue exactly where it stopped. Its JSON is stored inside
// the turn checkpoint, so field names, value forms and optional keys are binding. No equality.
struct TurnRunState {
    QString userText;
    QUuid sessionID;
    QString turnID;
    QList<ConversationModelMessage> messages;
    TurnBudgetState budget;
    qint64 writesCount = 0;
    qint64 attemptedWriteCalls = 0;
    bool firstWasTextToolCall = false;
    bool firstWasTruncation = false;
    QList<OperationReceipt> allReceipts;
    QList<ConversationToolItemResult> allItems;
    QStringList executedToolNames;
    TurnOutcomeLedger ledger;
    TurnEvidenceLedger evidence;
    QString traceCatalogVersion;
    QStringList traceModelOutputs;
    QList<TurnTraceRecord::ToolCall> traceCalls;
    TurnProgressTracker progress;
    ConversationExecutionReadCollector executionReads;
    TurnReceiptCollector sideEffectReceipts = TurnReceiptCollector::combined();
    QHash<WorkItemReference, WorkContextItem> baseline;
    qint64 protectedFrom = 0;
    QMap<QString, QString> pairSummaries;                       // tool call id -> summary line
    QMap<QString, ConversationToolResult> completedWriteSteps; // write-step id -> result
    QStringList resultSetIDs;
    QList<ConversationModelToolCall> pendingCalls;
    std::optional<QDateTime> frozenNow;
    std::optional<QString> frozenTimeZoneIdentifier;

    // Makes every tool call of an assistant message answered by a tool message right behind it:
    // each unanswered call gets a failed placeholder reply after the block's existing replies.
    // Nothing is removed or reordered; running it twice changes nothing more.
    void normalizeToolPairing();

    // Every key written except absent frozenNow / frozenTimeZoneIdentifier; all other 26 keys
    // required. `baseline` is an array alternating reference and item.
    QJsonObject toJson() const;
    static TurnRunState fromJson(const QJsonObject& object);
};

} // namespace vesk
