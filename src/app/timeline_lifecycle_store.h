#pragma once

#include "core/dispatch/task_lifecycle_service.h"

#include <QPointer>

namespace vesk {

class TimelineStore;

// The chat's delete_tasks and complete_tasks over the plan store: items found through the merge
// ledger, states in the same form the undo of plan items records, a soft delete into the recycle
// bin and completion. Writes nothing itself. A store that is gone gives every empty answer. Made
// for one call; holds the store weakly. Main thread.
class TimelineLifecycleStore final : public TaskLifecycleStoring {
public:
    explicit TimelineLifecycleStore(QPointer<TimelineStore> timeline);

    // `id` is the primary identifier when the item was found through the merge ledger.
    std::optional<TaskLifecycleItem> lifecycleItem(const QString& id) override;
    OperationState operationState(const QString& itemID) override;
    bool softDelete(const QString& id) override;
    bool markDone(const QString& id) override;

private:
    QPointer<TimelineStore> timeline_;
};

} // namespace vesk
