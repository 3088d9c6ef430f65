#include "app/app_conversation_wiring.h"

#include "core/engine/conversation_context_brief.h"
#include "core/execution/operation_receipt_mapping.h"

#include <QSet>

#include <algorithm>

#include <QHash>

namespace vesk {

QList<OperationReceipt> confirmedDraftReceipts(const QList<WorkItemActionCoordinator::DraftDispatchOutcome>& outcomes,
                                               const QUuid& sessionID, const QList<AgentExecutionRun>& runs,
                                               const QDateTime& now)
{
    using Kind = WorkItemActionCoordinator::DispatchResult::Kind;
    QHash<QString, const AgentExecutionRun*> runsByID;
    for (const AgentExecutionRun& run : runs)
        runsByID.insert(run.id(), &run);

    QList<OperationReceipt> receipts;
    for (const WorkItemActionCoordinator::DraftDispatchOutcome& outcome : outcomes) {
        const ConversationDraftTask& draft = outcome.draft;
        OperationReceipt receipt;
        receipt.id = QUuid::createUuid();
        receipt.sessionID = sessionID;
        receipt.kind = OperationReceipt::Kind::dispatch;
        receipt.itemTitle = draft.title;
        receipt.itemID = draft.sourceReference ? draft.sourceReference->id
                                               : draft.id.toString(QUuid::WithoutBraces).toUpper();
        receipt.createdAt = now;
        const WorkItemActionCoordinator::DispatchResult& result = outcome.result;
        switch (result.kind()) {
        case Kind::dispatched:
            if (const AgentExecutionRun* run = runsByID.value(result.text())) {
                receipt.status = OperationReceiptMapping::dispatchStatus(*run);
                receipt.runID = run->id();
                receipt.failureStage = run->failureStage;
                receipt.failureCode = run->failureCode;
                // A stop before the submission has a reason worth telling; one at the submission is
                // the user's to finish in the tool.
                if (run->failureStage && *run->failureStage != AgentDispatchStage::submit && !run->events().isEmpty())
                    receipt.failureReason = run->events().last().note;
            } else {
                receipt.status = OperationReceiptStatus::failed;
                receipt.failureReason = QStringLiteral("没有收到操作结果");
            }
            break;
        case Kind::blockedByActiveRun:
            receipt.status = OperationReceiptStatus::failed;
            receipt.failureReason = QStringLiteral("已有派发：") + result.text();
            break;
        case Kind::failed:
        case Kind::stalled:
            receipt.status = OperationReceiptStatus::failed;
            receipt.failureReason = result.text();
            break;
        case Kind::blockedUnacknowledged:
            receipt.status = OperationReceiptStatus::failed;
            receipt.failureReason = QStringLiteral("还有 %1 项高风险动作未核对").arg(result.missing());
            break;
        case Kind::targetMissing:
            receipt.status = OperationReceiptStatus::failed;
            receipt.failureReason = QStringLiteral("目标未连接或已卸载");
            break;
        }
        receipts.append(receipt);
    }
    return receipts;
}

QString conversationContextBrief(const QList<TimelineDay>& days, const QList<ConversationSession>& sessions,
                                 const QHash<QUuid, ConversationDraftTask>& drafts)
{
    constexpr qsizetype maxTasks = 12;
    constexpr qsizetype maxDrafts = 8;
    QList<const TimelineItem*> open;
    for (const TimelineDay& day : days) {
        for (const TimelineItem& item : day.items) {
            if (item.status != TimelineItemStatus::done)
                open.append(&item);
        }
    }
    std::stable_sort(open.begin(), open.end(),
                     [](const TimelineItem* a, const TimelineItem* b) { return a->scheduledDate < b->scheduledDate; });
    QList<ConversationContextTask> tasks;
    for (const TimelineItem* item : open) {
        if (tasks.size() == maxTasks)
            break;
        tasks.append({item->title, toRaw(item->status), item->shownMinutes()});
    }

    QList<ConversationContextDraft> listed;
    QSet<QUuid> seen;
    for (const ConversationSession& session : sessions) {
        if (session.isArchived())
            continue;
        for (const QUuid& id : session.draftTaskIDs) {
            if (listed.size() == maxDrafts)
                break;
            if (seen.contains(id))
                continue;
            seen.insert(id);
            const auto draft = drafts.constFind(id);
            if (draft == drafts.constEnd())
                continue;
            listed.append({draft->title,
                           draft->scheduledAt ? QStringLiteral("已排期") : QStringLiteral("未排期"),
                           draft->estimatedMinutes ? std::optional<int>(int(*draft->estimatedMinutes)) : std::nullopt});
        }
    }
    return ConversationContextBriefBuilder::build(tasks, listed, {}, {}, ConversationContextBriefBuilder::maxCharacters);
}

} // namespace vesk
