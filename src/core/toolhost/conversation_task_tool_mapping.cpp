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

ConversationTaskToolMapping::FrozenLookup ConversationTaskToolMapping::frozenLookup(const WorkContextSnapshot& snapshot)
{
    FrozenLookup lookup;
    lookup.reserve(snapshot.totalCount());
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

ConversationTaskToolMapping::QueryCandidates ConversationTaskToolMapping::queryCandidates(
    const WorkContextSnapshot& snapshot, const QString& scope, const QSet<WorkItemReference>& excludedRefs,
    const std::optional<QList<WorkItemReference>>& frozenRefs)
{
    const std::optional<TaskQueryScope> parsed = task_query_scope::fromRaw(scope);
    QueryCandidates candidates;
    QSet<WorkItemReference> seen;
    if (frozenRefs) {
        candidates.frozen = true;
        seen.reserve(frozenRefs->size());
        for (const WorkItemReference& ref : *frozenRefs) {
            const qsizetype before = seen.size();
            seen.insert(ref);
            if (seen.size() != before && !excludedRefs.contains(ref))
                candidates.refs.append(ref);
        }
    } else if (parsed) {
        const QList<WorkContextItem>& section = scopeSection(snapshot, *parsed);
        seen.reserve(section.size());
        candidates.refs.reserve(section.size());
        candidates.items.reserve(section.size());
        for (const WorkContextItem& item : section) {
            const qsizetype before = seen.size();
            seen.insert(item.ref);
            if (seen.size() != before && !excludedRefs.contains(item.ref)) {
                candidates.refs.append(item.ref);
                candidates.items.append(&item);
            }
        }
    }
    return candidates;
}

ConversationQueryTasksResultData ConversationTaskToolMapping::queryPage(
    const WorkContextSnapshot& snapshot, const QString& scope, const QueryCandidates& candidates,
    const FrozenLookup& lookup, std::optional<qint64> cursor, std::optional<qint64> limit, const QString& resultSetID,
    const QString& revision)
{
    const qint64 offset = std::max<qint64>(0, cursor.value_or(0));
    const qint64 pageSize = std::max<qint64>(1, limit.value_or(defaultQueryPageSize));

    const qint64 total = candidates.refs.size();
    const qint64 pageStart = std::min(offset, total);
    const qint64 pageEnd = pageStart + std::min(pageSize, total - pageStart); // a huge limit must not overflow
    const qint64 pageCount = pageEnd - pageStart;

    ConversationQueryTasksResultData data;
    data.resultSetID = resultSetID;
    data.scope = scope;
    data.totalCount = total;
    for (qint64 i = pageStart; i < pageEnd; ++i) {
        if (!candidates.frozen)
            data.items.append(querySummary(*candidates.items.at(i)));
        else if (const WorkContextItem* item = lookup.value(candidates.refs.at(i)))
            data.items.append(querySummary(*item));
    }
    data.cursor = offset + pageCount;
    data.remainingCount = std::max<qint64>(0, total - (offset + pageCount));
    data.hasMore = data.remainingCount > 0;
    data.allRefs = candidates.refs;
    data.snapshotRevision = revision;
    if (task_query_scope::fromRaw(scope) == TaskQueryScope::pending)
        data.sessionDraftCount = TaskQueryService::uniqueCount(snapshot.sessionDrafts);
    return data;
}

ConversationQueryTasksResultData ConversationTaskToolMapping::queryTasks(
    const WorkContextSnapshot& snapshot, const QString& scope, std::optional<qint64> cursor, std::optional<qint64> limit,
    const QSet<WorkItemReference>& excludedRefs, const QString& resultSetID,
    const std::optional<QList<WorkItemReference>>& frozenRefs)
{
    const QueryCandidates candidates = queryCandidates(snapshot, scope, excludedRefs, frozenRefs);
    return queryPage(snapshot, scope, candidates, frozenRefs ? frozenLookup(snapshot) : FrozenLookup(), cursor, limit,
                     resultSetID, snapshot.revision());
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
