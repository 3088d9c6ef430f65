#include "core/inbox/task_cross_session_inbox.h"

#include "core/inbox/pending_notification_planner.h"

#include <QHash>

namespace vesk {

namespace {

using Item = PendingActionsSnapshotItem;
using Facts = TaskCrossSessionInbox::Facts;

const QString pendingStatus = QStringLiteral("pending");

// Every carried item takes the status the facts dictate.
void applyAuthority(QList<Item>& working, const Facts& facts)
{
    for (auto& item : working) {
        const auto state = PendingStateAuthority::state(item.id, pendingStateFromRecordedStatus(item.status), facts);
        const QString status = recordedStatus(state);
        if (status != item.status)
            item = item.withStatus(status);
    }
}

qsizetype firstIndexOf(const QList<Item>& list, const QString& id)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id == id)
            return i;
    }
    return -1;
}

bool placedOrDecided(const QString& id, const Facts& facts)
{
    const QString key = facts.canonical(id);
    if (facts.placedCanonicalIDs.contains(key))
        return true;
    const auto it = facts.latestDecision.constFind(key);
    return it != facts.latestDecision.constEnd() && *it != PendingStateAuthority::DecisionKind::draftOnly;
}

// The fresh items with their target groups, after admission; `groupOf` gives the group a fresh
// item should have (nothing: it keeps its own).
struct Fresh {
    Item item;
    std::optional<QString> targetGroup;
    bool regroupAdded; // whether an appended item takes targetGroup
};

QList<Item> addFresh(QList<Item> working, const QList<Fresh>& fresh, const std::optional<Facts>& facts, const QDateTime& at)
{
    QHash<QString, qsizetype> byID; // id -> index of the first listed item with it
    for (qsizetype i = 0; i < working.size(); ++i) {
        if (!byID.contains(working[i].id))
            byID.insert(working[i].id, i);
    }
    for (const auto& entry : fresh) {
        Item item = entry.item;
        if (!item.createdAt)
            item.createdAt = at;
        if (!item.lastActivityAt)
            item.lastActivityAt = at;

        const auto listed = byID.constFind(item.id);
        if (listed != byID.constEnd()) {
            const Item& existing = working[*listed];
            if (existing.status != pendingStatus || !entry.targetGroup || existing.groupID == entry.targetGroup)
                continue;
            const qsizetype position = firstIndexOf(working, item.id);
            if (position >= 0)
                working[position] = working[position].withGroup(entry.targetGroup);
            continue;
        }
        if (facts && placedOrDecided(item.id, *facts))
            continue;
        if (entry.regroupAdded && entry.targetGroup && item.groupID != entry.targetGroup)
            item = item.withGroup(entry.targetGroup);
        byID.insert(item.id, working.size());
        working.append(item);
    }
    return working;
}

} // namespace

QList<PendingActionsSnapshotItem> TaskCrossSessionInbox::apply(const QList<PendingActionsSnapshotItem>& carried,
                                                               const QList<PendingActionsSnapshotItem>& fresh,
                                                               const TaskReconciliationReceipt& receipt,
                                                               const std::optional<Facts>& facts, const QDateTime& at)
{
    QList<Item> working = carried;
    if (facts)
        applyAuthority(working, *facts);

    for (const auto& patch : receipt.updates()) {
        const qsizetype position = firstIndexOf(working, patch.targetID);
        if (position < 0)
            continue;
        if (auto patched = working[position].applying(patch))
            working[position] = std::move(*patched);
    }

    QHash<QString, const TaskReconciliationDecision*> decisions;
    for (const auto& decision : receipt.decisions) {
        if (!decisions.contains(decision.observationID))
            decisions.insert(decision.observationID, &decision);
    }
    const QSet<QString> retained = receipt.retainedObservationIDs();

    QList<Fresh> admitted;
    for (const auto& item : fresh) {
        const auto* decision = decisions.value(item.id, nullptr);
        if (decision && !retained.contains(item.id))
            continue; // update, none, or a carried live suggestion: no item of its own
        admitted.append({item, decision ? decision->groupID : std::nullopt, true});
    }
    return addFresh(std::move(working), admitted, facts, at);
}

QList<PendingActionsSnapshotItem> TaskCrossSessionInbox::apply(const QList<PendingActionsSnapshotItem>& carried,
                                                               const QList<PendingActionsSnapshotItem>& fresh,
                                                               const std::optional<Facts>& facts, const QDateTime& at)
{
    QList<Item> working = carried;
    if (facts)
        applyAuthority(working, *facts);
    QList<Fresh> admitted;
    for (const auto& item : fresh)
        admitted.append({item, item.groupID, false});
    return addFresh(std::move(working), admitted, facts, at);
}

QStringList TaskCrossSessionInbox::notifyIDs(const QList<PendingActionsSnapshotItem>& before,
                                             const QList<PendingActionsSnapshotItem>& after,
                                             const TaskReconciliationReceipt& receipt)
{
    const QStringList added = receipt.notifications();
    if (added.isEmpty())
        return {};
    const QSet<QString> addSet(added.begin(), added.end());
    QStringList out;
    for (const auto& item : PendingNotificationPlanner::newlyPending(before, after)) {
        if (addSet.contains(item.id))
            out.append(item.id);
    }
    return out;
}

} // namespace vesk
