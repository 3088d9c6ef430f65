// The engine's small rules of the local reply path: clock times on a day, completion questions,
// the summary counts, fact lines and mentions. Members of the engine defined above its layer.
#include "core/engine/conversation_engine.h"

#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/chat_actions/conversation_mentions.h"
#include "core/config/l10n.h"
#include "core/execution/agent_discovery.h"
#include "core/relationships/relationship_memory_store.h"
#include "core/toolhost/conversation_task_tool_mapping.h"
#include "core/toolhost/conversation_tool_host.h"
#include "core/tools/conversation_tool_name.h"
#include "core/tools/conversation_when_expression.h"

namespace vesk {

std::optional<QDateTime> ConversationEngine::timeOfDayOn(const QDate& day, int hour, int minute) const
{
    if (!QTime::isValid(hour, minute, 0))
        return std::nullopt;
    return ConversationWhenResolver::timeOnDay(day, hour, minute, timeZone_);
}

bool ConversationEngine::isCompletionQuestion(const QString& text)
{
    static const QStringList phrases = text::uList({"完成了吗", "完成了么", "做完了吗", "发出去了吗", "派出去了吗",
                                                    "派发了吗", "写完了吗", "加上了吗", "加进去了吗", "提交成功了吗"});
    return std::any_of(phrases.cbegin(), phrases.cend(), [&](const QString& phrase) { return text.contains(phrase); });
}

namespace {

// A receipt as the chat shows it, in the running language (OperationReceipt::text() is the
// Chinese line the model reads).
QString shownReceiptText(const OperationReceipt& receipt)
{
    const QString status = L10n::string(displayName(receipt.status));
    return receipt.failureReason
        ? L10n::format(QStringLiteral("「%@」%@：%@。"), receipt.itemTitle, status, L10n::string(*receipt.failureReason))
        : L10n::format(QStringLiteral("「%@」%@。"), receipt.itemTitle, status);
}

} // namespace

QString ConversationEngine::completionReceiptLine(const OperationReceipt& receipt, const QList<AgentExecutionRun>& runs)
{
    if (receipt.kind != OperationReceipt::Kind::dispatch)
        return shownReceiptText(receipt);
    // A dispatch is only as certain as its run: without one there is nothing to verify.
    if (receipt.runID && std::any_of(runs.cbegin(), runs.cend(), [&](const AgentExecutionRun& run) { return run.id() == *receipt.runID; }))
        return shownReceiptText(receipt);
    return L10n::format(QStringLiteral("「%@」没有可核验的执行记录，无法确认执行完成。"), receipt.itemTitle);
}

TaskQueryCounts ConversationEngine::queryCounts(const QUuid& sessionID) const
{
    return queryCounts(sessionID, board_->scopedSnapshot(sessionID));
}

TaskQueryCounts ConversationEngine::queryCounts(const QUuid& sessionID, const WorkContextSnapshot& snapshot) const
{
    const WorkContextSnapshot scoped = snapshot.scoped(board_->drafts(sessionID));
    TaskQueryCounts counts;
    counts.suggestions = ConversationTaskToolMapping::count(scoped, TaskQueryScope::pending);
    counts.unscheduled = ConversationTaskToolMapping::count(scoped, TaskQueryScope::unscheduled);
    counts.candidateRelationships =
        relationshipStore_ ? TaskQueryService::candidateRelationshipCount(relationshipStore_->relationships()) : 0;
    counts.sessionDrafts = TaskQueryService::uniqueCount(scoped.sessionDrafts);
    return counts;
}

QString ConversationEngine::factLine(const WorkContextItem& item)
{
    return QStringLiteral("[") + WorkItemReference::toRaw(item.ref.source) + QLatin1Char(':') + item.ref.id
           + QStringLiteral("] 标题=") + item.title + QStringLiteral("；状态=") + item.statusText
           + QStringLiteral("；说明=") + item.detail.value_or(QStringLiteral("无")) + QStringLiteral("；安排时间=")
           + (item.date ? dateText(*item.date) : QStringLiteral("未安排")) + QStringLiteral("；优先级=")
           + (item.priority ? QString::number(*item.priority) : QStringLiteral("未标注"))
           + QStringLiteral("；优先级来源=") + item.prioritySource.value_or(QStringLiteral("无"));
}

QList<WorkItemReference> ConversationEngine::resolveMention(const QString& text, const QUuid& sessionID,
                                                            const WorkContextSnapshot& snapshot) const
{
    return ConversationMentions::resolve(text, board_->panelStates().value(sessionID), snapshot,
                                         [&] { return board_->selectedPanelRefs(sessionID); });
}

} // namespace vesk
