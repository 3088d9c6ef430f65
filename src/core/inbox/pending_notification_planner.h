#pragma once

#include "core/inbox/pending_actions_snapshot_item.h"

#include <QList>

namespace vesk {

// Which inbox items are worth announcing after an inbox change. Pure; any thread.
class PendingNotificationPlanner {
public:
    PendingNotificationPlanner() = delete;

    // In the order of `after`: items whose status is exactly "pending", that are not archived,
    // whose id was not in `before` (whatever its status there) and whose title key is not the key
    // of a pending item of `before`.
    static QList<PendingActionsSnapshotItem> newlyPending(const QList<PendingActionsSnapshotItem>& before,
                                                          const QList<PendingActionsSnapshotItem>& after);
};

} // namespace vesk
