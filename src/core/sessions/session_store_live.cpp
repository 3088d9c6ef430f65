// The inbox list and the live lists of running recordings, the visible list that combines them,
// and the conversions between suggestion cards and stored inbox items.
#include "core/sessions/session_store.h"

#include "core/base/clock.h"
#include "core/identity/action_text_rules.h"
#include "core/sessions/session_store_internal.h"

#include <algorithm>

namespace vesk {

using namespace sessionstore;

QList<PendingAction> SessionStore::visiblePendingActions() const
{
    if (!activeLiveSessionID_)
        return currentPendingActions_;
    const QList<PendingAction> active = liveBySession_.value(*activeLiveSessionID_);
    QSet<QString> activeKeys;
    for (const PendingAction& action : active)
        activeKeys.insert(ActionTextRules::dedupKey(action.title));

    QStringList others;
    for (auto it = liveBySession_.begin(); it != liveBySession_.end(); ++it) {
        if (it.key() != *activeLiveSessionID_)
            others.append(it.key());
    }
    std::sort(others.begin(), others.end(), std::greater<>());
    QList<PendingAction> otherLive;
    QSet<QString> otherKeys;
    for (const QString& sessionId : others) {
        for (const PendingAction& action : liveBySession_.value(sessionId)) {
            const QString key = ActionTextRules::dedupKey(action.title);
            if (activeKeys.contains(key))
                continue;
            otherLive.append(action);
            otherKeys.insert(key);
        }
    }

    QList<PendingAction> visible;
    visible.reserve(currentPendingActions_.size() + otherLive.size() + active.size());
    for (const PendingAction& action : currentPendingActions_) {
        const QString key = ActionTextRules::dedupKey(action.title);
        if (!activeKeys.contains(key) && !otherKeys.contains(key))
            visible.append(action);
    }
    visible.append(otherLive);
    visible.append(active);
    return visible;
}

void SessionStore::appendLivePendingActions(const QList<PendingAction>& actions, const QString& sessionId)
{
    if (!liveBySession_.contains(sessionId))
        return;
    const QDateTime now = clock().now();
    QMap<QString, QList<PendingAction>> live = liveBySession_;
    QList<PendingAction>& list = live[sessionId];
    for (PendingAction action : actions) {
        if (!action.createdAt)
            action.createdAt = now;
        if (!action.lastActivityAt)
            action.lastActivityAt = now;
        list.append(action);
    }
    setLivePendingActionsBySession(live);
}

void SessionStore::endLiveSession(const QString& sessionId)
{
    if (liveBySession_.contains(sessionId)) {
        QMap<QString, QList<PendingAction>> live = liveBySession_;
        live.remove(sessionId);
        setLivePendingActionsBySession(live);
    }
    if (activeLiveSessionID_ == sessionId)
        setActiveLiveSessionID(std::nullopt);
}

std::optional<std::pair<QString, qsizetype>> SessionStore::liveLocation(const QString& actionID) const
{
    for (auto it = liveBySession_.begin(); it != liveBySession_.end(); ++it) {
        for (qsizetype index = 0; index < it.value().size(); ++index) {
            if (it.value().at(index).id == actionID)
                return std::make_pair(it.key(), index);
        }
    }
    return std::nullopt;
}

QList<PendingActionsSnapshotItem> SessionStore::snapshotItems(const QList<PendingAction>& actions)
{
    QList<PendingActionsSnapshotItem> items;
    items.reserve(actions.size());
    for (const PendingAction& a : actions) {
        PendingActionsSnapshotItem item;
        item.id = a.id;
        item.title = a.title;
        item.actionType = toRaw(a.actionType);
        item.priority = a.priority;
        item.sourceTaskName = a.sourceTaskName;
        item.relatedApp = a.relatedApp;
        item.detail = a.detail;
        item.deliverable = a.deliverable;
        item.confidence = double(a.confidence);
        item.projectID = a.projectID;
        item.recipientName = a.recipientName;
        item.recipientReason = a.recipientReason;
        item.acceptanceCriteria = a.acceptanceCriteria;
        item.confirmationNotes = a.confirmationNotes;
        item.status = toRaw(a.status);
        item.userEdited = a.userEdited;
        item.createdAt = a.createdAt;
        item.lastActivityAt = a.lastActivityAt;
        item.archivedAt = a.archivedAt;
        item.resolvedBy = a.resolvedBy;
        item.suspectedCompleteAt = a.suspectedCompleteAt;
        item.suspectedCompleteEvidence = a.suspectedCompleteEvidence;
        item.groupID = a.groupID;
        items.append(std::move(item));
    }
    return items;
}

QList<PendingAction> SessionStore::pendingActions(const QList<PendingActionsSnapshotItem>& items)
{
    QList<PendingAction> actions;
    actions.reserve(items.size());
    for (const PendingActionsSnapshotItem& i : items) {
        PendingAction action;
        action.id = i.id;
        action.title = i.title;
        action.actionType = actionTypeFromStored(i.actionType);
        action.priority = i.priority;
        action.sourceTaskName = i.sourceTaskName;
        action.relatedApp = i.relatedApp;
        action.detail = i.detail;
        action.deliverable = i.deliverable;
        action.confidence = i.confidence; // clamped into [0, 1]
        action.projectID = i.projectID;
        action.recipientName = i.recipientName;
        action.recipientReason = i.recipientReason;
        action.acceptanceCriteria = i.acceptanceCriteria;
        action.confirmationNotes = i.confirmationNotes;
        action.status = actionStatusFromRaw(i.status).value_or(ActionStatus::pending);
        action.userEdited = i.isUserEdited();
        action.createdAt = i.createdAt;
        action.lastActivityAt = i.lastActivityAt;
        action.archivedAt = i.archivedAt;
        action.resolvedBy = i.resolvedBy;
        action.suspectedCompleteAt = i.suspectedCompleteAt;
        action.suspectedCompleteEvidence = i.suspectedCompleteEvidence;
        action.groupID = i.groupID;
        actions.append(std::move(action));
    }
    return actions;
}

std::optional<qsizetype> SessionStore::inboxIndex(const QString& id) const
{
    for (qsizetype i = 0; i < currentPendingActions_.size(); ++i) {
        if (currentPendingActions_.at(i).id == id)
            return i;
    }
    return std::nullopt;
}

void SessionStore::changeInbox(qsizetype index, const std::function<void(PendingAction&)>& change)
{
    QList<PendingAction> actions = currentPendingActions_;
    change(actions[index]);
    setCurrentPendingActions(actions);
}

void SessionStore::changeLive(const QString& sessionId, qsizetype index, const std::function<void(PendingAction&)>& change)
{
    QMap<QString, QList<PendingAction>> live = liveBySession_;
    change(live[sessionId][index]);
    setLivePendingActionsBySession(live);
}

} // namespace vesk
