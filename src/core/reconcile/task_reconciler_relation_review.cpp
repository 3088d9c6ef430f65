#include "core/reconcile/task_reconciler.h"

#include "core/reconcile/text_order.h"

#include <algorithm>

namespace vesk {

QList<SuspectedRelation> TaskReconciler::suspectedRelations(bool openOnly) const
{
    QList<SuspectedRelation> records = persistence_->suspectedRelations();
    std::stable_sort(records.begin(), records.end(), [](const SuspectedRelation& a, const SuspectedRelation& b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        return reconcile::scalarLess(a.id, b.id);
    });
    if (openOnly)
        records.removeIf([](const SuspectedRelation& record) { return !record.isOpen(); });
    return records;
}

std::optional<SuspectedRelation> TaskReconciler::suspectedRelation(const QString& id) const
{
    const QList<SuspectedRelation> records = persistence_->suspectedRelations();
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        if (it->id == id)
            return *it;
    }
    return std::nullopt;
}

std::optional<SuspectedRelation> TaskReconciler::resolveSuspectedRelation(const QString& id,
                                                                          SuspectedRelation::Resolution resolution,
                                                                          const QDateTime& at)
{
    if (resolution == SuspectedRelation::Resolution::open)
        return std::nullopt;
    const auto stored = suspectedRelation(id);
    if (!stored)
        return std::nullopt;
    const SuspectedRelation resolved = stored->resolving(resolution, at);
    if (resolved == *stored)
        return stored;
    // A failed write leaves the stored record as it was; the caller hears of it, so that it does
    // not merge or keep in the inbox what the store still holds open.
    persistence_->persist(QList<SuspectedRelation>{resolved});
    return resolved;
}

std::optional<SuspectedRelation> TaskReconciler::reopenSuspectedRelation(const QString& id, const QDateTime& at)
{
    const auto stored = suspectedRelation(id);
    if (!stored)
        return std::nullopt;
    const SuspectedRelation reopened = stored->reopened(at);
    if (reopened == *stored)
        return stored;
    persistence_->persist(QList<SuspectedRelation>{reopened});
    return reopened;
}

} // namespace vesk
