// The small rules of the local reply path: clock times on a day, completion questions answered from
// records, the summary counts, mentions, and the edit and create actions a local reply proposes.
#include "core/chat_actions/local_reply_path.h"

#include "core/engine/conversation_task_board.h"

#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/chat_actions/conversation_mentions.h"
#include "core/config/l10n.h"
#include "core/execution/agent_discovery.h"
#include "core/execution/operation_receipt_mapping.h"
#include "core/identity/task_merge_ledger.h"
#include "core/inbox/schedule_text_hint.h"
#include "core/oplog/operation_receipt_store.h"
#include "core/relationships/relationship_memory_store.h"
#include "core/toolhost/conversation_task_tool_mapping.h"
#include "core/toolhost/conversation_tool_host.h"
#include "core/tools/conversation_tool_name.h"
#include "core/tools/conversation_when_expression.h"

namespace vesk {

std::optional<QDateTime> LocalReplyPath::timeOfDayOn(const QDate& day, int hour, int minute) const
{
    if (!QTime::isValid(hour, minute, 0))
        return std::nullopt;
    return ConversationWhenResolver::timeOnDay(day, hour, minute, timeZone_);
}

TaskQueryCounts LocalReplyPath::queryCounts(const QUuid& sessionID) const
{
    return queryCounts(sessionID, engine_.taskBoard().scopedSnapshot(sessionID));
}

TaskQueryCounts LocalReplyPath::queryCounts(const QUuid& sessionID, const WorkContextSnapshot& snapshot) const
{
    const WorkContextSnapshot scoped = snapshot.scoped(engine_.taskBoard().drafts(sessionID));
    TaskQueryCounts counts;
    counts.suggestions = ConversationTaskToolMapping::count(scoped, TaskQueryScope::pending);
    counts.unscheduled = ConversationTaskToolMapping::count(scoped, TaskQueryScope::unscheduled);
    counts.candidateRelationships =
        engine_.relationshipStore() ? TaskQueryService::candidateRelationshipCount(engine_.relationshipStore()->relationships()) : 0;
    counts.sessionDrafts = TaskQueryService::uniqueCount(scoped.sessionDrafts);
    return counts;
}

QList<WorkItemReference> LocalReplyPath::resolveMention(const QString& text, const QUuid& sessionID,
                                                            const WorkContextSnapshot& snapshot) const
{
    return ConversationMentions::resolve(text, panelOf(sessionID), snapshot,
                                         [&] { return engine_.taskBoard().selectedPanelRefs(sessionID); });
}

namespace {

QString completionReceiptKey(const OperationReceipt& receipt)
{
    return receipt.itemID.value_or(receipt.itemTitle) + QLatin1Char(':') + OperationReceipt::toRaw(receipt.kind);
}

} // namespace

std::optional<QString> LocalReplyPath::answerCompletionQuestion(const QString& text, const QUuid& sessionID)
{
    if (!LocalReplyText::isCompletionQuestion(text))
        return std::nullopt;
    const std::shared_ptr<ConversationToolHost> host = engine_.toolHost();
    const QList<AgentExecutionRun> runs = host ? host->executionRuns() : QList<AgentExecutionRun>();
    QList<OperationReceipt> receipts;
    if (const std::shared_ptr<OperationReceiptStore> store = engine_.receiptStore()) {
        // Dispatch receipts take their runs' present state before anything is read.
        store->refresh(runs);
        receipts = store->receipts(sessionID);
    }

    QList<OperationReceipt> named;
    for (const OperationReceipt& receipt : receipts) {
        if (!receipt.itemTitle.isEmpty() && text.contains(receipt.itemTitle))
            named.append(receipt);
    }
    QSet<QString> selectedIDs;
    const std::shared_ptr<TaskMergeLedger> ledger = engine_.mergeLedger();
    for (const WorkItemReference& ref : engine_.taskBoard().selectedPanelRefs(sessionID)) {
        if (!ref.id.isEmpty())
            selectedIDs.insert(ledger->primaryID(ref.id));
    }
    QList<OperationReceipt> selected;
    for (const OperationReceipt& receipt : receipts) {
        if (receipt.itemID && !receipt.itemID->isEmpty() && selectedIDs.contains(ledger->primaryID(*receipt.itemID)))
            selected.append(receipt);
    }
    const QList<OperationReceipt>& chosen = !named.isEmpty() ? named : !selected.isEmpty() ? selected : receipts;

    if (chosen.isEmpty()) {
        QStringList lines;
        for (const AgentExecutionRun& run : runs) {
            if (!run.veskSessionID || uuidFromString(*run.veskSessionID) != sessionID)
                continue;
            const std::optional<DispatchVerification>& verification = run.executionPackage().verification;
            lines.append(L10n::format(QStringLiteral("「%@」%@。"),
                                      verification ? verification->headline : L10n::string(QStringLiteral("派发任务")),
                                      L10n::string(displayName(OperationReceiptMapping::dispatchStatus(run)))));
        }
        if (lines.isEmpty())
            return L10n::string(QStringLiteral("这段对话没有执行记录，尚未执行；加入日程也不代表任务执行完成。"));
        return lines.join(QLatin1Char('\n'));
    }

    // The whole last operation: every receipt of the newest receipt's turn.
    const OperationReceipt& newest = chosen.last();
    QList<OperationReceipt> group;
    if (!newest.turn) {
        group = {newest};
    } else {
        for (const OperationReceipt& receipt : chosen) {
            if (receipt.turn == newest.turn)
                group.append(receipt);
        }
    }
    // A retry leaves several receipts of one item and kind; only the newest speaks.
    QSet<QString> seen;
    QList<OperationReceipt> kept;
    for (auto it = group.crbegin(); it != group.crend(); ++it) {
        const QString key = completionReceiptKey(*it);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.prepend(*it);
    }
    QStringList lines;
    for (const OperationReceipt& receipt : kept)
        lines.append(LocalReplyText::completionReceiptLine(receipt, runs));
    return lines.join(QLatin1Char('\n'));
}

} // namespace vesk
