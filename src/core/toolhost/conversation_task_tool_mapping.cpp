#include "core/toolhost/conversation_task_tool_mapping.h"

#include "core/execution/agent_tool_registry.h"
#include "core/execution/operation_receipt_mapping.h"

#include <QSet>

namespace vesk {

namespace {

constexpr qsizetype recentRunsReported = 20;

} // namespace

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
        for (qsizetype i = std::max<qsizetype>(0, runs.size() - recentRunsReported); i < runs.size(); ++i)
            selection.append(&runs.at(i));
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
