#include "core/inbox/task_cross_session_merge.h"

namespace vesk {

TaskObservation taskObservation(const PendingActionsSnapshotItem& pendingItem)
{
    TaskObservation observation;
    observation.id = pendingItem.id;
    observation.title = pendingItem.title;
    observation.detail = pendingItem.detail;
    observation.deliverable = pendingItem.deliverable;
    observation.sourceTaskName = pendingItem.sourceTaskName;
    observation.projectID = pendingItem.projectID;
    observation.recipientName = pendingItem.recipientName;
    observation.actionType = pendingItem.actionType;
    observation.priority = pendingItem.priority;
    observation.confidence = pendingItem.confidence;
    observation.createdAt = pendingItem.createdAt;
    observation.acceptanceCriteria = pendingItem.acceptanceCriteria;
    observation.userEdited = pendingItem.isUserEdited();
    observation.explicitNewInstance = false;
    return observation;
}

QCoro::Task<TaskCrossSessionMergeOutcome>
TaskCrossSessionMerge::merge(QList<PendingActionsSnapshotItem> carried, QList<PendingActionsSnapshotItem> fresh,
                             TaskObservationSource source, TaskCatalogSnapshot catalog, Ingest reconciler,
                             std::optional<TaskCrossSessionInbox::Facts> facts, bool narrowMergeApproved,
                             bool fullMergeApproved, QDateTime at)
{
    if (fresh.isEmpty())
        co_return TaskCrossSessionMergeOutcome{carried, std::nullopt, {}};

    TaskObservationBatch batch;
    batch.source = std::move(source);
    for (const auto& item : fresh)
        batch.observations.append(taskObservation(item));

    const TaskReconciliationReceipt receipt =
        co_await reconciler(std::move(batch), std::move(catalog), at, narrowMergeApproved, fullMergeApproved, QStringList());
    QList<PendingActionsSnapshotItem> actions = TaskCrossSessionInbox::apply(carried, fresh, receipt, facts, at);
    QStringList notify = TaskCrossSessionInbox::notifyIDs(carried, actions, receipt);
    co_return TaskCrossSessionMergeOutcome{std::move(actions), receipt, std::move(notify)};
}

} // namespace vesk
