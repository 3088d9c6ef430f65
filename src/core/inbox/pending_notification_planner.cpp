#include "core/inbox/pending_notification_planner.h"

#include "core/identity/action_text_rules.h"

#include <QSet>

namespace vesk {

QList<PendingActionsSnapshotItem> PendingNotificationPlanner::newlyPending(const QList<PendingActionsSnapshotItem>& before,
                                                                          const QList<PendingActionsSnapshotItem>& after)
{
    const QString pending = QStringLiteral("pending");
    QSet<QString> knownIDs;
    QSet<QString> pendingKeys;
    for (const auto& item : before) {
        knownIDs.insert(item.id);
        if (item.status == pending)
            pendingKeys.insert(ActionTextRules::dedupKey(item.title));
    }
    QList<PendingActionsSnapshotItem> out;
    for (const auto& item : after) {
        if (item.status == pending && !item.archivedAt && !knownIDs.contains(item.id)
            && !pendingKeys.contains(ActionTextRules::dedupKey(item.title)))
            out.append(item);
    }
    return out;
}

} // namespace vesk
