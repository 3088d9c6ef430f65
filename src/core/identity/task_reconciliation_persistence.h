#pragma once

#include "core/identity/relation_review.h"
#include "core/identity/task_group.h"
#include "core/identity/task_reconciliation_receipt.h"

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>
#include <stdexcept>

namespace vesk {

// A store that could not keep what it was given; its message says why, for the user.
class TaskReconciliationPersistenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the reconciler keeps receipts, task groups and suspected duplicates. One store object is
// shared by the reconciler and whoever else holds it; implementations guard themselves, so every
// member may be called from any thread.
class TaskReconciliationPersistence {
public:
    virtual ~TaskReconciliationPersistence() = default;

    // The stored receipt with this key (a store may have dropped old ones).
    virtual std::optional<TaskReconciliationReceipt> reconciliationReceipt(const QString& key) = 0;
    // Every stored group, oldest createdAt first.
    virtual QList<TaskGroupRecord> taskGroups() = 0;
    // Every stored suspect whatever its resolution, oldest createdAt first, ties by id.
    virtual QList<SuspectedRelation> suspectedRelations() = 0;
    // Stores one batch's outcome as one unit: the receipt replaces one with its key, groups replace
    // by id, a suspect replaces one with its id only while that one is open (a reconciliation never
    // reopens what the user settled). Throws (TaskReconciliationPersistenceError or another
    // std::exception) when nothing of the call could be stored.
    virtual void persist(const TaskReconciliationReceipt& reconciliation, const QList<TaskGroupRecord>& groups,
                         const QList<SuspectedRelation>& suspects) = 0;
    // Stores new and changed suspects, replacing by id whatever the stored resolution. Throws as above.
    virtual void persist(const QList<SuspectedRelation>& suspects) = 0;
};

// The complete store for what need not outlive the process. Every operation holds one lock from
// start to end; nothing is ever removed; it never throws.
class InMemoryTaskReconciliationPersistence final : public TaskReconciliationPersistence {
public:
    InMemoryTaskReconciliationPersistence() = default;

    std::optional<TaskReconciliationReceipt> reconciliationReceipt(const QString& key) override;
    QList<TaskGroupRecord> taskGroups() override;
    QList<SuspectedRelation> suspectedRelations() override;
    void persist(const TaskReconciliationReceipt& reconciliation, const QList<TaskGroupRecord>& groups,
                 const QList<SuspectedRelation>& suspects) override;
    void persist(const QList<SuspectedRelation>& suspects) override;

    qsizetype receiptCount() const;
    // Oldest createdAt first; equal times in no fixed order.
    QList<TaskReconciliationReceipt> receipts() const;

private:
    mutable std::mutex lock_;
    QHash<QString, TaskReconciliationReceipt> receiptsByKey_;
    QHash<QString, TaskGroupRecord> groupsByID_;
    QHash<QString, SuspectedRelation> suspectsByID_;
};

} // namespace vesk
