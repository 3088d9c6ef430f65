#include "core/toolhost/conversation_task_tool_mapping.h"

#include "core/execution/agent_tool_registry.h"
#include "core/execution/operation_receipt_mapping.h"
#include "core/planning/task_query_service.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace vesk {

namespace {

constexpr qsizetype recentRunsReported = 20;
constexpr qint64 defaultQueryPageSize = 5;

const QList<WorkContextItem>& scopeSection(const WorkContextSnapshot& snapshot, TaskQueryScope scope)
{
    switch (scope) {
    case TaskQueryScope::pending:
        return snapshot.pendingSuggestions;
    case TaskQueryScope::today:
        return snapshot.todayItems;
    case TaskQueryScope::uncompleted:
        return snapshot.unfinishedHistory;
    case TaskQueryScope::future:
        return snapshot.upcomingItems;
    case TaskQueryScope::unscheduled:
        return snapshot.unscheduledItems;
    case TaskQueryScope::execution:
        return snapshot.recentRuns;
    }
    return snapshot.todayItems;
}

ConversationTaskSummary querySummary(const WorkContextItem& item)
{
    return ConversationTaskSummary{item.ref, item.title, item.date,
                                   item.statusText.isEmpty() ? QStringLiteral("pending") : item.statusText,
                                   item.priority};
}

// The first item carrying each reference, in the order frozen references are resolved.
QHash<WorkItemReference, const WorkContextItem*> frozenLookup(const WorkContextSnapshot& snapshot)
{
    QHash<WorkItemReference, const WorkContextItem*> lookup;
    for (const QList<WorkContextItem>* section :
         {&snapshot.todayItems, &snapshot.unfinishedHistory, &snapshot.upcomingItems, &snapshot.pendingSuggestions,
          &snapshot.sessionDrafts, &snapshot.recentRuns, &snapshot.unscheduledItems}) {
        for (const WorkContextItem& item : *section) {
            if (!lookup.contains(item.ref))
                lookup.insert(item.ref, &item);
        }
    }
    return lookup;
}

} // namespace

QList<WorkContextItem> ConversationTaskToolMapping::pool(const WorkContextSnapshot& snapshot, TaskQueryScope scope)
{
    return scopeSection(snapshot, scope);
}

QList<WorkContextItem> ConversationTaskToolMapping::pool(const WorkContextSnapshot& snapshot, const QString& scope)
{
    const std::optional<TaskQueryScope> parsed = task_query_scope::fromRaw(scope);
    return parsed ? scopeSection(snapshot, *parsed) : QList<WorkContextItem>();
}

qsizetype ConversationTaskToolMapping::count(const WorkContextSnapshot& snapshot, TaskQueryScope scope)
{
    return TaskQueryService::uniqueCount(scopeSection(snapshot, scope));
}

ConversationQueryTasksResultData ConversationTaskToolMapping::queryTasks(
    const WorkContextSnapshot& snapshot, TaskQueryScope scope, std::optional<qint64> cursor, std::optional<qint64> limit,
    const QSet<WorkItemReference>& excludedRefs, const QString& resultSetID,
    const std::optional<QList<WorkItemReference>>& frozenRefs)
{
    return queryTasks(snapshot, task_query_scope::rawValue(scope), cursor, limit, excludedRefs, resultSetID, frozenRefs);
}

ConversationQueryTasksResultData ConversationTaskToolMapping::queryTasks(
    const WorkContextSnapshot& snapshot, const QString& scope, std::optional<qint64> cursor, std::optional<qint64> limit,
    const QSet<WorkItemReference>& excludedRefs, const QString& resultSetID,
    const std::optional<QList<WorkItemReference>>& frozenRefs)
{
    const std::optional<TaskQueryScope> parsed = task_query_scope::fromRaw(scope);
    const qint64 offset = std::max<qint64>(0, cursor.value_or(0));
    const qint64 pageSize = std::max<qint64>(1, limit.value_or(defaultQueryPageSize));

    // The candidates as references, and the item each one stands for when it has one.
    QList<WorkItemReference> candidates;
    QList<const WorkContextItem*> candidateItems;
    QSet<WorkItemReference> seen;
    if (frozenRefs) {
        for (const WorkItemReference& ref : *frozenRefs) {
            if (!seen.contains(ref) && !excludedRefs.contains(ref))
                candidates.append(ref);
            seen.insert(ref);
        }
    } else if (parsed) {
        for (const WorkContextItem& item : scopeSection(snapshot, *parsed)) {
            if (!seen.contains(item.ref) && !excludedRefs.contains(item.ref)) {
                candidates.append(item.ref);
                candidateItems.append(&item);
            }
            seen.insert(item.ref);
        }
    }

    const qint64 total = candidates.size();
    const qint64 pageStart = std::min(offset, total);
    const qint64 pageEnd = pageStart + std::min(pageSize, total - pageStart); // a huge limit must not overflow
    const qint64 pageCount = pageEnd - pageStart;

    ConversationQueryTasksResultData data;
    data.resultSetID = resultSetID;
    data.scope = scope;
    data.totalCount = total;
    if (frozenRefs) {
        const QHash<WorkItemReference, const WorkContextItem*> lookup = frozenLookup(snapshot);
        for (qint64 i = pageStart; i < pageEnd; ++i) {
            if (const WorkContextItem* item = lookup.value(candidates.at(i)))
                data.items.append(querySummary(*item));
        }
    } else {
        for (qint64 i = pageStart; i < pageEnd; ++i)
            data.items.append(querySummary(*candidateItems.at(i)));
    }
    data.cursor = offset + pageCount;
    data.remainingCount = std::max<qint64>(0, total - (offset + pageCount));
    data.hasMore = data.remainingCount > 0;
    data.allRefs = candidates;
    data.snapshotRevision = snapshot.revision();
    if (parsed == TaskQueryScope::pending)
        data.sessionDraftCount = TaskQueryService::uniqueCount(snapshot.sessionDrafts);
    return data;
}

ConversationDispatchStatusItem::Phase ConversationTaskToolMapping::phase(OperationReceiptStatus status)
{
    using P = ConversationDispatchStatusItem::Phase;
    switch (status) {
    case OperationReceiptStatus::scheduled:
    case OperationReceiptStatus::updated:
    case OperationReceiptStatus::created:
    case OperationReceiptStatus::sourceGone:
    case OperationReceiptStatus::unscheduled:
    case OperationReceiptStatus::handoffPending:
        return P::dispatched;
    case OperationReceiptStatus::filledIn:
    case OperationReceiptStatus::pendingUserSubmit:
        return P::filledIn;
    case OperationReceiptStatus::submitted:
        return P::submitted;
    case OperationReceiptStatus::running:
    case OperationReceiptStatus::partiallyCompleted:
    case OperationReceiptStatus::resultUnknown:
        return P::executing;
    case OperationReceiptStatus::completed:
        return P::completed;
    case OperationReceiptStatus::failed:
        return P::failed;
    case OperationReceiptStatus::cancelled:
        return P::cancelled;
    }
    return P::executing;
}

ConversationDispatchStatusResultData ConversationTaskToolMapping::dispatchStatus(
    const QList<AgentExecutionRun>& runs, const std::optional<QList<WorkItemReference>>& refs,
    const std::optional<QStringList>& runIDs)
{
    QSet<QString> runFilter;
    for (const QString& id : runIDs.value_or(QStringList())) {
        if (!id.isEmpty())
            runFilter.insert(id);
    }
    QSet<QString> taskFilter;
    for (const WorkItemReference& ref : refs.value_or(QList<WorkItemReference>()))
        taskFilter.insert(ref.id);

    QList<const AgentExecutionRun*> selection;
    if (!runFilter.isEmpty() || !taskFilter.isEmpty()) {
        for (const AgentExecutionRun& run : runs) {
            if (runFilter.isEmpty() ? taskFilter.contains(run.taskID()) : runFilter.contains(run.id()))
                selection.append(&run);
        }
    } else {
        // The most recent runs by creation (the store lists the newest first, so "the last ones of
        // the list" would be the oldest), reported in the order given.
        QList<const AgentExecutionRun*> newest;
        for (const AgentExecutionRun& run : runs)
            newest.append(&run);
        std::stable_sort(newest.begin(), newest.end(), [](const AgentExecutionRun* a, const AgentExecutionRun* b) {
            if (a->createdAt() != b->createdAt())
                return a->createdAt() > b->createdAt();
            return a->id() > b->id();
        });
        const QSet<const AgentExecutionRun*> recent(newest.cbegin(),
                                                    newest.cbegin() + std::min(newest.size(), recentRunsReported));
        for (const AgentExecutionRun& run : runs) {
            if (recent.contains(&run))
                selection.append(&run);
        }
    }

    ConversationDispatchStatusResultData data;
    for (const AgentExecutionRun* run : selection) {
        const OperationReceiptStatus status = OperationReceiptMapping::dispatchStatus(*run);
        ConversationDispatchStatusItem item;
        if (taskFilter.contains(run->taskID()))
            item.ref = WorkItemReference{WorkItemReference::Source::timeline, run->taskID()};
        item.runID = run->id();
        const AgentExecutionPackage& package = run->executionPackage();
        item.taskTitle = package.verification ? package.verification->headline : package.taskID;
        item.targetAgent = AgentToolRegistry::adapter(run->target()).descriptor().displayName;
        item.phase = phase(status);
        item.statusText = displayName(status);
        item.isFailure = status == OperationReceiptStatus::failed || status == OperationReceiptStatus::cancelled;
        if (item.isFailure && !run->events().isEmpty())
            item.failureReason = run->events().last().note;
        data.items.append(item);
    }
    return data;
}

} // namespace vesk
