#pragma once

#include "core/identity/task_catalog_item.h"
#include "core/identity/task_observation.h"
#include "core/identity/task_reconciliation_receipt.h"
#include "core/inbox/pending_actions_snapshot_item.h"
#include "core/inbox/task_cross_session_inbox.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesk {

// The observation of one inbox item: its id, texts, kind, priority, confidence, creation time and
// criteria; no explicit account, environment or instance date; userEdited only when set.
TaskObservation taskObservation(const PendingActionsSnapshotItem& pendingItem);

struct TaskCrossSessionMergeOutcome {
    QList<PendingActionsSnapshotItem> actions;
    std::optional<TaskReconciliationReceipt> receipt; // absent when nothing was reconciled
    QStringList notifyIDs;                            // in inbox order

    bool operator==(const TaskCrossSessionMergeOutcome&) const = default;
};

// Reconciles the new suggestions of a session against every known task before they join the
// cross-session inbox, then applies the receipt and picks the items to announce. Persisting the
// result and announcing it are the caller's business.
class TaskCrossSessionMerge {
public:
    TaskCrossSessionMerge() = delete;

    // The reconciler's ingest, as the merge calls it: batch, catalog, now, the narrow and full
    // merge approvals and the carried observation ids; it reports its own failures inside the
    // receipt and never throws. The session store binds its reconciler's ingest here.
    using Ingest = std::function<QCoro::Task<TaskReconciliationReceipt>(TaskObservationBatch batch, TaskCatalogSnapshot catalog,
                                                                         QDateTime now, bool narrowMergeApproved,
                                                                         bool fullMergeApproved, QStringList carriedObservationIDs)>;

    // Empty `fresh`: `carried` unchanged, no receipt, nothing to announce, the reconciler not
    // asked. Never throws. The steps after the reconciler are cheap and run on the awaiting thread.
    static QCoro::Task<TaskCrossSessionMergeOutcome> merge(QList<PendingActionsSnapshotItem> carried,
                                                           QList<PendingActionsSnapshotItem> fresh, TaskObservationSource source,
                                                           TaskCatalogSnapshot catalog, Ingest reconciler,
                                                           std::optional<TaskCrossSessionInbox::Facts> facts,
                                                           bool narrowMergeApproved, bool fullMergeApproved, QDateTime at);
};

} // namespace vesk
