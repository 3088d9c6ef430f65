#pragma once

#include "core/identity/task_reconciliation_receipt.h"
#include "core/inbox/pending_actions_snapshot_item.h"
#include "core/inbox/pending_state_authority.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QStringList>

#include <optional>

namespace vesk {

// Turns the current inbox, the fresh suggestions and (optionally) the reconciliation receipt about
// them into the next inbox, and names the new items worth a notification. Carried items keep their
// order and are never removed; added fresh items follow in their own order. Pure; any thread.
class TaskCrossSessionInbox {
public:
    TaskCrossSessionInbox() = delete;

    using Facts = PendingStateAuthority::Facts;

    // With facts, carried items first take the status the facts dictate. Then the receipt's patches
    // change their targets (never a user-edited or moved-on item), and each fresh item is added when
    // the receipt retains it or has no decision for it, with the decision's group; an id already
    // listed is never added again (a still pending listed item moves to the decision's group), and
    // with facts an id already placed or decided is not added. `at` fills absent creation and
    // activity times of added items.
    static QList<PendingActionsSnapshotItem> apply(const QList<PendingActionsSnapshotItem>& carried,
                                                   const QList<PendingActionsSnapshotItem>& fresh,
                                                   const TaskReconciliationReceipt& receipt, const std::optional<Facts>& facts,
                                                   const QDateTime& at);
    // The same without a receipt: no patches, every fresh item admitted with its own group.
    static QList<PendingActionsSnapshotItem> apply(const QList<PendingActionsSnapshotItem>& carried,
                                                   const QList<PendingActionsSnapshotItem>& fresh,
                                                   const std::optional<Facts>& facts, const QDateTime& at);
    // The newly pending items of `after` (compared with `before`) that the receipt decided to add,
    // in the order of `after`.
    static QStringList notifyIDs(const QList<PendingActionsSnapshotItem>& before,
                                 const QList<PendingActionsSnapshotItem>& after, const TaskReconciliationReceipt& receipt);
    static QSet<QString> addedIDs(const TaskReconciliationReceipt& receipt) { return receipt.retainedObservationIDs(); }
};

// The same operations under the name the end-of-session pass uses.
class TaskFinalInboxApplication {
public:
    TaskFinalInboxApplication() = delete;

    static QList<PendingActionsSnapshotItem> apply(const QList<PendingActionsSnapshotItem>& carried,
                                                   const QList<PendingActionsSnapshotItem>& fresh,
                                                   const TaskReconciliationReceipt& receipt,
                                                   const std::optional<TaskCrossSessionInbox::Facts>& facts, const QDateTime& at)
    {
        return TaskCrossSessionInbox::apply(carried, fresh, receipt, facts, at);
    }
    static QList<PendingActionsSnapshotItem> apply(const QList<PendingActionsSnapshotItem>& carried,
                                                   const QList<PendingActionsSnapshotItem>& fresh,
                                                   const std::optional<TaskCrossSessionInbox::Facts>& facts, const QDateTime& at)
    {
        return TaskCrossSessionInbox::apply(carried, fresh, facts, at);
    }
    static QStringList notifyIDs(const QList<PendingActionsSnapshotItem>& before,
                                 const QList<PendingActionsSnapshotItem>& after, const TaskReconciliationReceipt& receipt)
    {
        return TaskCrossSessionInbox::notifyIDs(before, after, receipt);
    }
    static QSet<QString> addedIDs(const TaskReconciliationReceipt& receipt) { return TaskCrossSessionInbox::addedIDs(receipt); }
};

} // namespace vesk
