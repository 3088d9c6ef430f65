#include "core/identity/task_reconciliation_persistence.h"

#include <algorithm>

namespace vesk {

namespace {

template <class T>
QList<T> byCreationThenID(const QHash<QString, T>& map)
{
    QList<T> list = map.values();
    std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        return a.id < b.id;
    });
    return list;
}

} // namespace

std::optional<TaskReconciliationReceipt> InMemoryTaskReconciliationPersistence::reconciliationReceipt(const QString& key)
{
    std::lock_guard guard(lock_);
    const auto it = receiptsByKey_.constFind(key);
    if (it == receiptsByKey_.constEnd())
        return std::nullopt;
    return *it;
}

QList<TaskGroupRecord> InMemoryTaskReconciliationPersistence::taskGroups()
{
    std::lock_guard guard(lock_);
    return byCreationThenID(groupsByID_);
}

QList<SuspectedRelation> InMemoryTaskReconciliationPersistence::suspectedRelations()
{
    std::lock_guard guard(lock_);
    return byCreationThenID(suspectsByID_);
}

void InMemoryTaskReconciliationPersistence::persist(const TaskReconciliationReceipt& reconciliation,
                                                    const QList<TaskGroupRecord>& groups,
                                                    const QList<SuspectedRelation>& suspects)
{
    std::lock_guard guard(lock_);
    receiptsByKey_.insert(reconciliation.receiptKey, reconciliation);
    for (const auto& group : groups)
        groupsByID_.insert(group.id, group);
    for (const auto& suspect : suspects) {
        const auto stored = suspectsByID_.constFind(suspect.id);
        if (stored != suspectsByID_.constEnd() && !stored->isOpen())
            continue;
        suspectsByID_.insert(suspect.id, suspect);
    }
}

void InMemoryTaskReconciliationPersistence::persist(const QList<SuspectedRelation>& suspects)
{
    std::lock_guard guard(lock_);
    for (const auto& suspect : suspects)
        suspectsByID_.insert(suspect.id, suspect);
}

qsizetype InMemoryTaskReconciliationPersistence::receiptCount() const
{
    std::lock_guard guard(lock_);
    return receiptsByKey_.size();
}

QList<TaskReconciliationReceipt> InMemoryTaskReconciliationPersistence::receipts() const
{
    std::lock_guard guard(lock_);
    QList<TaskReconciliationReceipt> list = receiptsByKey_.values();
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
    return list;
}

} // namespace vesk
