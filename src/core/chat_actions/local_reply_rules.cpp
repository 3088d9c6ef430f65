// The small rules of the local reply path: clock times on a day, completion questions answered from
// records, the summary counts, mentions, and the edit and create actions a local reply proposes.
#include "core/chat_actions/local_reply_path.h"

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

ConversationCreateInstanceResult LocalReplyPath::performCreateInstance(const QString& title, const QString& detail,
                                                                       const std::optional<QDateTime>& scheduledAt,
                                                                       const std::optional<QString>& agentName, const QUuid& sessionID)
{
    using Outcome = ConversationCreateInstanceResult::Outcome;
    const QString trimmedTitle = text::trimmed(title);
    if (trimmedTitle.isEmpty())
        return {Outcome::failed(L10n::string(QStringLiteral("请说明要新建的任务标题。")))};
    if (agentName) {
        const std::shared_ptr<ConversationToolHost> host = engine_.toolHost();
        const QList<AgentTarget> installed = host ? host->installedAgentTargets() : QList<AgentTarget>();
        if (!resolveAgentTarget(agentName, installed))
            return {Outcome::failed(L10n::format(QStringLiteral("执行目标「%@」当前未检测到，未创建"), *agentName))};
    }
    // The host's own reason names internals; the user learns only that creating is unavailable.
    const std::shared_ptr<ConversationToolHost> host = engine_.toolHost();
    if (!host || host->availability(ConversationToolName::createTaskInstance).reason())
        return {Outcome::failed(L10n::string(QStringLiteral("新建暂不可用，任务没有创建")))};

    ConversationCreateInstanceRequest request;
    request.title = trimmedTitle;
    request.detail = text::trimmed(detail);
    request.scheduledAt = scheduledAt;
    request.agentName = agentName;
    const ConversationToolCall call =
        ConversationToolCall::createInstance(request, sessionID, ConversationToolOrigin::conversation, newUUIDString());
    const ConversationToolExecution execution = host->execute(call);
    // Creating from chat does not wait for a deferred tool: that counts as no result.
    if (execution.isPending())
        return ConversationCreateInstanceResult::fromToolResult(
            ConversationToolResult::failed(call.callID, L10n::string(QStringLiteral("没有收到操作结果"))));
    const ConversationToolResult& result = *execution.doneResult();
    engine_.journal().recordToolCall(call, result);
    return ConversationCreateInstanceResult::fromToolResult(result);
}

TaskQueryCounts LocalReplyPath::queryCounts(const QUuid& sessionID) const
{
    return queryCounts(sessionID, engine_.scopedSnapshot(sessionID));
}

TaskQueryCounts LocalReplyPath::queryCounts(const QUuid& sessionID, const WorkContextSnapshot& snapshot) const
{
    const WorkContextSnapshot scoped = snapshot.scoped(engine_.drafts(sessionID));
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
                                         [&] { return engine_.selectedPanelRefs(sessionID); });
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
    for (const WorkItemReference& ref : engine_.selectedPanelRefs(sessionID)) {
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

void LocalReplyPath::applyActionEdit(const ProposedAction& action, const QUuid& sessionID)
{
    if (action.refs.isEmpty()) {
        engine_.sessionStore().noteReceipt(L10n::string(QStringLiteral("请说明要修改哪一项任务，或者告诉我第几项。")), sessionID);
        return;
    }
    const WorkContextSnapshot snapshot = engine_.scopedSnapshot(sessionID);
    QList<WorkItemReference> kept;
    for (const WorkItemReference& ref : action.refs) {
        if (!ref.id.isEmpty() && snapshot.item(ref))
            kept.append(ref);
    }
    if (kept.isEmpty()) {
        engine_.sessionStore().noteReceipt(L10n::string(QStringLiteral("要修改的任务不存在或已不在当前清单中，没有做任何改动。")), sessionID);
        return;
    }
    editAndReport(kept, action.fields, sessionID);
}

void LocalReplyPath::applyActionCreateInstance(const ProposedAction& action, const QString& userText, const QUuid& sessionID)
{
    // A time of day without a day does not date the new task.
    const ScheduleTextHint hint = ScheduleTextHint::extract(userText, engine_.now(), timeZone_);
    std::optional<QDateTime> scheduledAt;
    if (hint.date) {
        scheduledAt = hint.time ? timeOfDayOn(hint.date->toTimeZone(timeZone_).date(), hint.time->hour, hint.time->minute)
                                : hint.date;
    }
    const QString title = action.createTitle.value_or(QString());
    const ConversationCreateInstanceResult::Outcome outcome =
        performCreateInstance(title, action.createDetail, scheduledAt, action.agentName, sessionID).outcome;
    if (outcome.kind == ConversationCreateInstanceResult::Outcome::Case::created) {
        engine_.sessionStore().noteReceipt(L10n::format(QStringLiteral("已照原样再建一项「%@」，这是一项独立的新任务，不影响原来的任务。"), title), sessionID);
        recordReceipt(sessionID, OperationReceipt::Kind::createInstance, title, OperationReceiptStatus::created, std::nullopt,
                      outcome.payload);
    } else {
        engine_.sessionStore().noteReceipt(L10n::format(QStringLiteral("没有创建新任务：%@"), L10n::string(outcome.payload)), sessionID);
        recordReceipt(sessionID, OperationReceipt::Kind::createInstance, title, OperationReceiptStatus::failed, outcome.payload,
                      std::nullopt);
    }
}

} // namespace vesk
