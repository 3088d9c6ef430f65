// Answers "is it done?" in the chat from records only: the session's operation receipts and the
// runs of the external tools. A member of the engine defined above its layer.
#include "core/engine/conversation_engine.h"

#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/execution/operation_receipt_mapping.h"
#include "core/identity/task_merge_ledger.h"
#include "core/oplog/operation_receipt_store.h"
#include "core/toolhost/conversation_tool_host.h"

namespace vesk {

namespace {

QString completionReceiptKey(const OperationReceipt& receipt)
{
    return receipt.itemID.value_or(receipt.itemTitle) + QLatin1Char(':') + OperationReceipt::toRaw(receipt.kind);
}

} // namespace

std::optional<QString> ConversationEngine::answerCompletionQuestion(const QString& text, const QUuid& sessionID)
{
    if (!isCompletionQuestion(text))
        return std::nullopt;
    const QList<AgentExecutionRun> runs = toolHost_ ? toolHost_->executionRuns() : QList<AgentExecutionRun>();
    QList<OperationReceipt> receipts;
    if (receiptStore_) {
        // Dispatch receipts take their runs' present state before anything is read.
        receiptStore_->refresh(runs);
        receipts = receiptStore_->receipts(sessionID);
    }

    QList<OperationReceipt> named;
    for (const OperationReceipt& receipt : receipts) {
        if (!receipt.itemTitle.isEmpty() && text.contains(receipt.itemTitle))
            named.append(receipt);
    }
    QSet<QString> selectedIDs;
    for (const WorkItemReference& ref : board_->selectedPanelRefs(sessionID)) {
        if (!ref.id.isEmpty())
            selectedIDs.insert(mergeLedger_->primaryID(ref.id));
    }
    QList<OperationReceipt> selected;
    for (const OperationReceipt& receipt : receipts) {
        if (receipt.itemID && !receipt.itemID->isEmpty() && selectedIDs.contains(mergeLedger_->primaryID(*receipt.itemID)))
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
        lines.append(completionReceiptLine(receipt, runs));
    return lines.join(QLatin1Char('\n'));
}

} // namespace vesk
