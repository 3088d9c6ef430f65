// Applying a cluster plan to the inbox and the merge records, and taking a batch back.

#include "core/organizer/history_organizer_batch.h"
#include "core/organizer/task_history_organizer.h"

#include <QHash>
#include <QSet>

namespace vesk {

namespace {

TaskHistoryOrganizer::ApplyOutcome refusedApply(const QString& reason)
{
    return {false, reason, std::nullopt};
}

} // namespace

QString TaskHistoryOrganizer::mergeSource(const QString& clusterID, const QString& batchID)
{
    return QStringLiteral("organize:") + clusterID + QLatin1Char(':') + batchID;
}

QList<TaskMergeRecord> TaskHistoryOrganizer::mergeRecords(const QList<Absorbed>& absorbed, const QString& primaryID,
                                                         const QString& source, const QDateTime& now)
{
    QList<TaskMergeRecord> records;
    records.reserve(absorbed.size());
    for (const auto& entry : absorbed)
        records.append({entry.record.id(), primaryID, source, entry.record.title(), entry.record.item.detail, now});
    return records;
}

void TaskHistoryOrganizer::replaceLedgerSource(QList<TaskMergeRecord>& ledger, const QString& source, const QList<TaskMergeRecord>& records)
{
    ledger.removeIf([&source](const TaskMergeRecord& record) { return record.source == source; });
    ledger += records;
}

TaskHistoryOrganizer::ApplyOutcome TaskHistoryOrganizer::apply(const Plan& plan, QList<PendingActionsSnapshotItem>& inbox,
                                                               QList<TaskMergeRecord>& ledger, const QString& batchID,
                                                               const QDateTime& now)
{
    if (!plan.primary || !plan.mergedContent || !plan.isMergeable())
        return refusedApply(plan.blockedReason.value_or(QStringLiteral("没有可合并的成员")));
    const TaskHistoryRecord& primary = *plan.primary;
    // A cluster has a few members and the inbox thousands of items: comparing an item's id with
    // each member's costs less than hashing it.
    QStringList memberIDs{primary.id()};
    for (const auto& absorbed : plan.absorbed)
        memberIDs.append(absorbed.record.id());

    QList<PendingActionsSnapshotItem> inboxBefore;
    bool primaryInInbox = false;
    for (const auto& item : inbox) {
        if (memberIDs.contains(item.id)) {
            inboxBefore.append(item);
            primaryInInbox = primaryInInbox || item.id == primary.id();
        }
    }
    // Without the primary's entry the merged item would have nowhere to go while the absorbed
    // items still left: the task would vanish from the inbox until an undo.
    if (inboxBefore.size() < 2 || !primaryInInbox)
        return refusedApply(QStringLiteral("簇成员不在收件箱里"));

    const PendingActionsSnapshotItem merged = primary.item.applying(*plan.mergedContent, false);
    QList<PendingActionsSnapshotItem> next;
    next.reserve(inbox.size());
    for (const auto& item : inbox) {
        if (item.id == primary.id())
            next.append(merged);
        else if (!memberIDs.contains(item.id))
            next.append(item);
    }

    const QString source = mergeSource(plan.clusterID, batchID);
    const QList<TaskMergeRecord> mappings = mergeRecords(plan.absorbed, primary.id(), source, now);
    QList<TaskHistoryRecord> fingerprinted{primary};
    for (const auto& absorbed : plan.absorbed)
        fingerprinted.append(absorbed.record);

    HistoryOrganizerBatch batch;
    batch.batchID = batchID;
    batch.clusterID = plan.clusterID;
    batch.source = source;
    batch.fingerprint = fingerprint(plan.clusterID, fingerprinted);
    batch.createdAt = now;
    batch.primaryID = primary.id();
    batch.primaryTitle = primary.title();
    batch.inboxBefore = inboxBefore;
    batch.inboxAfter = {merged};
    batch.absorbed = plan.absorbed;
    batch.mappings = mappings;
    batch.report = plan.report;
    batch.applied = true;
    batch.appliedAt = now;

    inbox = std::move(next);
    replaceLedgerSource(ledger, source, mappings);
    return {true, std::nullopt, std::move(batch)};
}

TaskHistoryOrganizer::UndoOutcome TaskHistoryOrganizer::undo(HistoryOrganizerBatch& batch, QList<PendingActionsSnapshotItem>& inbox,
                                                             QList<TaskMergeRecord>& ledger, const QDateTime& now)
{
    if (!batch.applied || batch.undoneAt) {
        UndoOutcome refused;
        refused.failedReason = QStringLiteral("本批次已经撤销或未应用");
        return refused;
    }
    UndoOutcome outcome;
    outcome.preservedUserEdits = restore(batch, inbox);
    const QString source = batch.source;
    ledger.removeIf([&source](const TaskMergeRecord& record) { return record.source == source; });
    if (batch.placedBefore) {
        outcome.restoredSchedules = batch.placedBefore->size();
    } else {
        for (const auto& absorbed : batch.absorbed)
            outcome.restoredSchedules += absorbed.record.schedule ? 1 : 0;
    }
    for (const auto& group : batch.groupsCreated())
        outcome.removedGroupIDs.append(group.id);
    outcome.restoredRecords = batch.inboxBefore.size();
    batch.applied = false;
    batch.undoneAt = now;
    return outcome;
}

qsizetype TaskHistoryOrganizer::restorePrepared(const HistoryOrganizerBatch& batch, QList<PendingActionsSnapshotItem>& inbox)
{
    return restore(batch, inbox);
}

qsizetype TaskHistoryOrganizer::restore(const HistoryOrganizerBatch& batch, QList<PendingActionsSnapshotItem>& inbox)
{
    QHash<QString, const PendingActionsSnapshotItem*> after;
    for (const auto& item : batch.inboxAfter) {
        if (!after.contains(item.id))
            after.insert(item.id, &item);
    }
    QSet<QString> touched;
    for (const auto& item : batch.inboxBefore)
        touched.insert(item.id);
    for (const auto& item : batch.inboxAfter)
        touched.insert(item.id);
    QHash<QString, const PendingActionsSnapshotItem*> current;
    for (const auto& item : inbox) {
        if (!current.contains(item.id))
            current.insert(item.id, &item);
    }

    QList<PendingActionsSnapshotItem> restored;
    qsizetype preserved = 0;
    for (const auto& saved : batch.inboxBefore) {
        const PendingActionsSnapshotItem* now = current.value(saved.id);
        const PendingActionsSnapshotItem* applied = after.value(saved.id);
        if (now && now->isUserEdited() && (!applied || !(*now == *applied))) {
            restored.append(*now);
            ++preserved;
        } else {
            restored.append(saved);
        }
    }
    for (const auto& item : inbox) {
        if (!touched.contains(item.id))
            restored.append(item);
    }
    inbox = std::move(restored);
    return preserved;
}

} // namespace vesk
