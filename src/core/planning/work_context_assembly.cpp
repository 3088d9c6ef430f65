#include "core/planning/work_context_assembly.h"

#include "core/base/uuid.h"
#include "core/execution/agent_execution_run_state.h"
#include "core/execution/agent_tool_registry.h"

#include <QHash>

#include <algorithm>

namespace vesk {

namespace {

constexpr qsizetype maxRecentRuns = 20;

WorkContextItem unscheduledItem(const TimelineItem& plan)
{
    WorkContextItem item = workContextItem(plan);
    item.date.reset();
    item.isScheduled = false;
    item.statusText = QStringLiteral("待排期");
    return item;
}

bool isOpenPlanStatus(TimelineItemStatus status)
{
    return status == TimelineItemStatus::planned || status == TimelineItemStatus::active;
}

} // namespace

WorkContextItem workContextItem(const TimelineItem& plan)
{
    WorkContextItem item;
    item.ref = WorkItemReference{WorkItemReference::Source::timeline, plan.id};
    item.title = plan.title;
    item.detail = plan.detail;
    item.date = plan.scheduledDate;
    if (plan.priority) {
        item.priority = qint64(toRaw(*plan.priority));
        item.prioritySource = QStringLiteral("任务优先级");
    }
    item.isScheduled = true;
    item.statusText = plan.status == TimelineItemStatus::active ? QStringLiteral("进行中") : QStringLiteral("已计划");
    item.deliverable = plan.deliverable;
    item.acceptanceCriteria = plan.acceptanceCriteria;
    item.confirmationNotes = plan.confirmationNotes;
    return item;
}

WorkContextItem workContextItem(const PendingAction& suggestion)
{
    WorkContextItem item;
    item.ref = WorkItemReference{WorkItemReference::Source::suggestion, suggestion.id};
    item.title = suggestion.title;
    item.detail = suggestion.detail;
    item.priority = suggestion.priority;
    item.prioritySource = QStringLiteral("观察建议");
    item.isScheduled = false;
    item.statusText = QStringLiteral("待确认");
    item.deliverable = suggestion.deliverable;
    item.acceptanceCriteria = suggestion.acceptanceCriteria;
    item.confirmationNotes = suggestion.confirmationNotes;
    return item;
}

QString runStatusText(AgentExecutionStatus status, AgentTarget /*target*/)
{
    using S = AgentExecutionStatus;
    switch (status) {
    case S::preparing:
    case S::awaitingConfirmation:
        return QStringLiteral("准备中");
    case S::openingTool:
    case S::locatingSession:
        return QStringLiteral("待目标工具提交");
    case S::delivered:
        return QStringLiteral("已提交");
    case S::running:
        return QStringLiteral("执行中");
    case S::awaitingUser:
        return QStringLiteral("已填入");
    case S::completed:
    case S::verified:
        return QStringLiteral("已完成");
    case S::partiallyCompleted:
        return QStringLiteral("部分完成");
    case S::failed:
        return QStringLiteral("失败");
    case S::cancelled:
        return QStringLiteral("已取消");
    case S::resultUnknown:
        return QStringLiteral("结果未知");
    }
    return QStringLiteral("结果未知");
}

WorkContextItem workContextItem(const AgentExecutionRun& run, const std::optional<QString>& taskTitle)
{
    WorkContextItem item;
    item.ref = WorkItemReference{WorkItemReference::Source::execution, run.id()};
    if (taskTitle)
        item.title = *taskTitle;
    else if (const auto& verification = run.executionPackage().verification)
        item.title = verification->headline;
    else
        item.title = QStringLiteral("交给 ") + AgentToolRegistry::adapter(run.target()).descriptor().displayName
                     + QStringLiteral(" 的执行");
    if (run.result())
        item.detail = run.result()->summary;
    else if (!run.events().isEmpty())
        item.detail = run.events().constLast().note;
    item.date = run.createdAt();
    item.isScheduled = false;
    // A hand-off left on the clipboard filled nothing in: it waits for the paste, in the receipts' words.
    item.statusText = AgentExecutionRunState::of(run).awaitingPaste ? QStringLiteral("待你在目标工具中粘贴并提交")
                                                                    : runStatusText(run.status(), run.target());
    return item;
}

WorkContextSnapshot assembleWorkContextSnapshot(const WorkContextSources& sources, const QDateTime& now,
                                                const QTimeZone& timeZone, const QDateTime& generatedAt)
{
    WorkContextSnapshot snapshot;
    const QDate today = now.toTimeZone(timeZone).date();
    const QDateTime startOfToday = today.startOfDay(timeZone);
    for (const TimelineItem& plan : sources.openWorkItems) {
        if (!isOpenPlanStatus(plan.status))
            continue;
        if (plan.scheduledDate.toTimeZone(timeZone).date() == today)
            snapshot.todayItems.append(workContextItem(plan));
        else if (plan.scheduledDate < startOfToday)
            snapshot.unfinishedHistory.append(workContextItem(plan));
        else
            snapshot.upcomingItems.append(workContextItem(plan));
    }

    for (const PendingAction& suggestion : sources.pendingSuggestions)
        snapshot.pendingSuggestions.append(workContextItem(suggestion));

    for (const WorkContextSources::Conversation& conversation : sources.conversations) {
        if (conversation.isArchived)
            continue;
        for (const ConversationDraftTask& draft : conversation.drafts) {
            WorkContextItem item = workContextItem(draft);
            if (item.detail && item.detail->isEmpty())
                item.detail.reset();
            snapshot.sessionDrafts.append(std::move(item));
        }
    }

    QList<const AgentExecutionRun*> runs;
    runs.reserve(sources.runs.size());
    for (const AgentExecutionRun& run : sources.runs)
        runs.append(&run);
    std::stable_sort(runs.begin(), runs.end(),
                     [](const AgentExecutionRun* a, const AgentExecutionRun* b) { return a->createdAt() > b->createdAt(); });
    runs = runs.mid(0, maxRecentRuns);
    // The title of each recent run's task, from the last source that names it (plan, unscheduled,
    // drafts): only those few are looked for, not every task of a large plan kept by id.
    QHash<QString, std::optional<QString>> titles;
    for (const AgentExecutionRun* run : std::as_const(runs))
        titles.insert(run->taskID(), std::nullopt);
    if (!titles.isEmpty()) {
        const auto note = [&titles](const QString& id, const QString& title) {
            if (const auto found = titles.find(id); found != titles.end())
                *found = title;
        };
        for (const TimelineItem& plan : sources.openWorkItems)
            note(plan.id, plan.title);
        for (const TimelineItem& plan : sources.unscheduledItems)
            note(plan.id, plan.title);
        for (const WorkContextSources::Conversation& conversation : sources.conversations) {
            for (const ConversationDraftTask& draft : conversation.drafts)
                note(uuidString(draft.id), draft.title);
        }
    }
    for (const AgentExecutionRun* run : std::as_const(runs))
        snapshot.recentRuns.append(workContextItem(*run, titles.value(run->taskID())));

    snapshot.unscheduledItems.reserve(sources.openUnscheduledItems.size());
    for (const TimelineItem& plan : sources.openUnscheduledItems)
        snapshot.unscheduledItems.append(unscheduledItem(plan));
    snapshot.generatedAt = generatedAt;
    return snapshot;
}

} // namespace vesk
