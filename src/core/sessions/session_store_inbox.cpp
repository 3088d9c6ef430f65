// The authoritative state of each suggestion and the lifecycle partitions of the pending inbox;
// the inbox load at launch (or its rebuild from recent analyses) with the age index; edits,
// status changes and the manual archive of single suggestions.
#include "core/sessions/session_store.h"

#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/config/write_failure_text.h"
#include "core/identity/action_text_rules.h"
#include "core/inbox/inbox_suggestion_merge.h"
#include "core/segmentation/pending_action_filter.h"
#include "core/sessions/session_store_internal.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk {

using namespace sessionstore;

namespace {

PendingStateAuthority::DecisionKind authorityKind(DecisionType type)
{
    switch (type) {
    case DecisionType::accepted:
        return PendingStateAuthority::DecisionKind::accepted;
    case DecisionType::skipped:
        return PendingStateAuthority::DecisionKind::skipped;
    case DecisionType::draftOnly:
        return PendingStateAuthority::DecisionKind::draftOnly;
    case DecisionType::completed:
        return PendingStateAuthority::DecisionKind::completed;
    }
    return PendingStateAuthority::DecisionKind::accepted;
}

// Analysed sessions, latest start first (equal starts in index order).
QList<RecordingSession> analysedNewestFirst(const QList<RecordingSession>& sessions,
                                            const std::optional<QDateTime>& notBefore)
{
    // Compared as instants read once each: a comparison of local times converts both through the
    // C library's zone each time, which with TZ unset reads the zone file again. An invalid time
    // comes before every valid one, and an invalid bound admits every session.
    const bool bounded = notBefore && notBefore->isValid();
    const qint64 earliest = bounded ? notBefore->toMSecsSinceEpoch() : 0;
    QList<std::pair<qint64, qsizetype>> recent;
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        const RecordingSession& session = sessions[i];
        if (!session.hasAnalysis)
            continue;
        const bool valid = session.startTime.isValid();
        const qint64 start = valid ? session.startTime.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        if (!bounded || (valid && start >= earliest))
            recent.append({start, i});
    }
    std::stable_sort(recent.begin(), recent.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<RecordingSession> sorted;
    sorted.reserve(recent.size());
    for (const auto& [start, index] : recent)
        sorted.append(sessions[index]);
    return sorted;
}

} // namespace

// --- Authority and partitions ---

PendingStateAuthority::Facts SessionStore::inboxFacts() const
{
    return inboxFacts(scheduledTaskIDs ? scheduledTaskIDs() : QSet<QString>{}, ledger());
}

PendingStateAuthority::Facts SessionStore::inboxFacts(const QSet<QString>& placedIDs,
                                                      std::shared_ptr<TaskMergeLedger> ledger) const
{
    QList<PendingStateAuthority::Decision> decisions;
    for (const SuggestionDecision& decision : allDecisions())
        decisions.append({decision.actionId, authorityKind(decision.decision), decision.timestamp});
    return PendingStateAuthority::Facts(placedIDs, {}, decisions, std::shared_ptr<const TaskMergeLedger>(std::move(ledger)));
}

bool SessionStore::passesPendingTest(const PendingAction& action, const PendingStateAuthority::Facts& facts) const
{
    return action.status == ActionStatus::pending
        && PendingStateAuthority::state(action.id, std::nullopt, facts) == PendingStateAuthority::State::pending;
}

QHash<QString, PendingAction> SessionStore::pendingActions(const QSet<QString>& forIDs) const
{
    QHash<QString, PendingAction> found;
    if (forIDs.isEmpty())
        return found;
    const PendingStateAuthority::Facts facts = inboxFacts();
    for (const PendingAction& action : visiblePendingActions()) {
        if (forIDs.contains(action.id) && !action.archivedAt && passesPendingTest(action, facts))
            found.insert(action.id, action);
    }
    return found;
}

bool SessionStore::reconcileInboxStates()
{
    const PendingStateAuthority::Facts facts = inboxFacts();
    if (currentPendingActions_.isEmpty())
        return false;
    QList<PendingAction> actions = currentPendingActions_;
    bool changed = false;
    for (PendingAction& action : actions) {
        const auto recorded = pendingStateFromRecordedStatus(toRaw(action.status));
        const PendingStateAuthority::State state = PendingStateAuthority::state(action.id, recorded, facts);
        const ActionStatus status = state == PendingStateAuthority::State::adopted ? ActionStatus::done
            : state == PendingStateAuthority::State::skipped                      ? ActionStatus::skipped
                                                                                   : ActionStatus::pending;
        if (status != action.status) {
            action.status = status;
            changed = true;
        }
        if (state == PendingStateAuthority::State::pending && action.resolvedBy) {
            action.resolvedBy.reset();
            changed = true;
        }
    }
    setCurrentPendingActions(actions);
    return changed;
}

PendingLifecycle::Report SessionStore::lifecycleReport(const QList<PendingAction>& actions) const
{
    QList<PendingLifecycle::Item> items;
    items.reserve(actions.size());
    for (const PendingAction& a : actions)
        items.append({a.id, a.title, a.createdAt, a.lastActivityAt, a.archivedAt, a.userEdited, toRaw(a.status)});
    return PendingLifecycle::evaluate(items, clock().now(), lifecyclePolicy());
}

QList<PendingAction> SessionStore::lifecycleOrder(const QList<PendingAction>& actions)
{
    return PendingLifecycle::newestFirst(
        actions, [](const PendingAction& a) { return a.createdAt; }, [](const PendingAction& a) { return a.lastActivityAt; });
}

QList<PendingAction> SessionStore::partition(const QList<PendingAction>& base,
                                             const QSet<PendingLifecycle::Disposition>& dispositions) const
{
    const PendingLifecycle::Report report = lifecycleReport(base);
    const PendingStateAuthority::Facts facts = inboxFacts();
    QList<PendingAction> kept;
    for (const PendingAction& action : base) {
        if (passesPendingTest(action, facts) && dispositions.contains(report.disposition(action.id)))
            kept.append(action);
    }
    return lifecycleOrder(kept);
}

namespace {

// The earliest time after `now` at which one of the pending suggestions reaches the age at which
// the lifecycle sinks or archives it; none when no such time lies ahead. Early rather than late:
// the partitions kept until then are computed again a moment before they could change.
std::optional<QDateTime> nextAgeingTime(const QList<const QList<PendingAction>*>& lists, const QDateTime& now,
                                        const PendingLifecycle::Policy& policy)
{
    std::optional<QDateTime> next;
    for (const QList<PendingAction>* list : lists) {
        for (const PendingAction& action : *list) {
            if (action.status != ActionStatus::pending || action.archivedAt)
                continue;
            const std::optional<QDateTime> reference = action.lastActivityAt ? action.lastActivityAt : action.createdAt;
            if (!reference)
                continue;
            for (const double after : {policy.sinkAfter, action.userEdited ? -1.0 : policy.archiveAfter}) {
                if (after < 0)
                    continue;
                const QDateTime at = reference->addMSecs(qint64(std::floor(after * 1000.0)));
                if (at > now && (!next || at < *next))
                    next = at;
            }
        }
    }
    return next;
}

} // namespace

SessionStore::PartitionCache& SessionStore::partitionCache() const
{
    const QDateTime now = clock().now();
    QSet<QString> placed = scheduledTaskIDs ? scheduledTaskIDs() : QSet<QString>{};
    std::shared_ptr<TaskMergeLedger> ledger = this->ledger();
    // A ledger that did not change hands back the very list it gave before: comparing costs nothing.
    QList<TaskMergeRecord> records = ledger->records();
    if (partitionCache_ && partitionCache_->inputs == partitionInputs_ && partitionCache_->ledger == ledger
        && partitionCache_->ledgerRecords == records && partitionCache_->placedIDs == placed
        && now >= partitionCache_->computedAt && (!partitionCache_->validUntil || now < *partitionCache_->validUntil))
        return *partitionCache_;

    // The decisions are read first: a first read of the decision files is one of the inputs.
    const PendingStateAuthority::Facts facts = inboxFacts(placed, ledger);
    PartitionCache cache;
    cache.inputs = partitionInputs_;
    cache.placedIDs = std::move(placed);
    cache.ledger = std::move(ledger);
    cache.ledgerRecords = std::move(records);
    cache.computedAt = now;
    const QList<PendingAction> base = visiblePendingActions();
    cache.validUntil = nextAgeingTime({&base, &currentPendingActions_}, now, lifecyclePolicy());
    const PendingLifecycle::Report report = lifecycleReport(base);
    for (const PendingAction& action : base) {
        if (!passesPendingTest(action, facts))
            continue;
        switch (report.disposition(action.id)) {
        case PendingLifecycle::Disposition::active: cache.visible.active.append(action); break;
        case PendingLifecycle::Disposition::sunk: cache.visible.sunk.append(action); break;
        case PendingLifecycle::Disposition::archived: cache.visible.archived.append(action); break;
        }
    }
    cache.visible.active = lifecycleOrder(cache.visible.active);
    cache.visible.sunk = lifecycleOrder(cache.visible.sunk);
    cache.visible.archived = lifecycleOrder(cache.visible.archived);
    // Without an active live list the visible suggestions are the inbox's.
    if (activeLiveSessionID_) {
        const PendingLifecycle::Report inboxReport = lifecycleReport(currentPendingActions_);
        QList<PendingAction> active;
        for (const PendingAction& action : currentPendingActions_) {
            if (passesPendingTest(action, facts) && inboxReport.disposition(action.id) == PendingLifecycle::Disposition::active)
                active.append(action);
        }
        cache.inboxActive = lifecycleOrder(active);
    }
    partitionCache_ = std::move(cache);
    return *partitionCache_;
}

QList<PendingAction> SessionStore::activePendingSuggestions() const
{
    return partitionCache().visible.active;
}

QList<PendingAction> SessionStore::sunkPendingSuggestions() const
{
    return partitionCache().visible.sunk;
}

QList<PendingAction> SessionStore::archivedPendingSuggestions() const
{
    return partitionCache().visible.archived;
}

SessionStore::PendingPartitions SessionStore::pendingPartitions() const
{
    return partitionCache().visible;
}

QList<PendingAction> SessionStore::activeInboxPendingSuggestions() const
{
    const PartitionCache& cache = partitionCache();
    return cache.inboxActive ? *cache.inboxActive : cache.visible.active;
}

QList<PendingAction> SessionStore::pendingConfirmationActions() const
{
    return partition(visiblePendingActions(), {PendingLifecycle::Disposition::active, PendingLifecycle::Disposition::sunk});
}

// --- Launch rebuild and age index ---

void SessionStore::rebuildInboxFromSnapshots(qint64 withinDays)
{
    std::optional<QList<PendingActionsSnapshotItem>> items;
    try {
        items = inboxPersistence_->load();
        if (items) {
            if (const std::optional<QString> unsaved = inboxPersistence_->reconcileMappings(*ledger()))
                setBackfillNotice(writeFailureText(QStringLiteral("合并记录没有保存：%@"), *unsaved));
            setCurrentPendingActions(pendingActions(*items));
            reconcileInboxStates();
            undoOffers_.refresh();
            loadPendingAgeIndexIfNeeded();
            return;
        }
    } catch (const PendingInboxError& error) {
        setBackfillNotice(writeFailureText(QStringLiteral("收件箱读取失败：%@"), QString::fromUtf8(error.what())));
        return;
    }

    const QDateTime now = clock().now();
    const QDateTime cutoff = now.toLocalTime().addDays(-withinDays);
    const QList<RecordingSession> recent = analysedNewestFirst(sessions_, cutoff.isValid() ? cutoff : QDateTime());
    if (recent.isEmpty())
        return;
    static const ActionSuggestionTextRules rules;
    // Each suggestion's earliest recording, compared on the start's instant (read once a recording).
    QHash<QString, std::pair<qint64, QDateTime>> firstSeen;
    QList<PendingAction> collected;
    QList<std::pair<QString, QByteArray>> made;
    for (const RecordingSession& session : recent) {
        const qint64 startMs = session.startTime.isValid() ? session.startTime.toMSecsSinceEpoch()
                                                            : std::numeric_limits<qint64>::min();
        // The cards alone: the summary beside each analysis holds them.
        SessionAnalysisSummaries::Read read = SessionAnalysisSummaries::read(analysisDirectory(), session.sessionId);
        if (read.made)
            made.append(std::move(*read.made));
        if (read.status != SessionAnalysisSummaries::Read::Status::ok || !read.summary->whole)
            continue;
        const QList<PendingAction> kept = PendingActionFilter::applyLogging(
            read.summary->pendingActions.value_or(QList<PendingAction>{}), QStringLiteral("load"), rules);
        for (const PendingAction& action : kept) {
            const auto it = firstSeen.find(action.id);
            if (it == firstSeen.end())
                firstSeen.insert(action.id, {startMs, session.startTime});
            else if (startMs < it->first)
                *it = {startMs, session.startTime};
        }
        collected.append(kept);
    }
    SessionAnalysisSummaries::writeMade(made);
    const QList<PendingAction> survivors =
        PendingStateAuthority::rebuildPending(collected, [](const PendingAction& a) { return a.id; }, inboxFacts());
    QList<InboxSuggestionMerge::CarriedOver> carried;
    QHash<QString, PendingAction> byID;
    for (PendingAction survivor : survivors) {
        if (!survivor.createdAt)
            survivor.createdAt = firstSeen.value(survivor.id).second;
        if (!survivor.lastActivityAt)
            survivor.lastActivityAt = survivor.createdAt;
        carried.append({survivor.id, survivor.title, true});
        byID.insert(survivor.id, survivor);
    }
    const auto ledger = this->ledger();
    QList<PendingAction> result;
    for (const QString& id : InboxSuggestionMerge::rebuild(carried, ledger.get())) {
        if (const auto it = byID.constFind(id); it != byID.constEnd())
            result.append(*it);
    }
    const auto ids = [](const QList<PendingAction>& list) {
        QStringList out;
        for (const PendingAction& a : list)
            out.append(a.id);
        return out;
    };
    if (ids(result) == ids(currentPendingActions_))
        return;
    setCurrentPendingActions(result);
    try {
        inboxPersistence_->save(snapshotItems(result));
    } catch (const PendingInboxError&) {
        // Logged by the inbox file; the rebuilt inbox stays in memory and is saved with the next change.
    }
    logLine(storeLogTag, QStringLiteral("收件箱重建：%1 条未确认（来自 %2 段近期会话）").arg(result.size()).arg(recent.size()));
}

void SessionStore::loadPendingAgeIndexIfNeeded()
{
    if (pendingAgeScanStarted_)
        return;
    if (std::none_of(currentPendingActions_.begin(), currentPendingActions_.end(),
                     [](const PendingAction& a) { return !a.createdAt; }))
        return;
    pendingAgeScanStarted_ = true;
    QList<std::pair<QString, QDateTime>> scanList;
    for (const RecordingSession& session : analysedNewestFirst(sessions_, std::nullopt).mid(0, 200))
        scanList.append({session.sessionId, session.startTime});
    if (scanList.isEmpty())
        return;
    const QString folder = analysisDirectory();
    runInPoolThen(this, pool(), [folder, scanList] { return scanFirstSeen(folder, scanList); },
                  [this](const QHash<QString, QDateTime>& map) {
                      if (map.isEmpty() || currentPendingActions_.isEmpty())
                          return;
                      QList<PendingAction> actions = currentPendingActions_;
                      bool changed = false;
                      for (PendingAction& action : actions) {
                          const auto it = map.constFind(action.id);
                          if (action.createdAt || it == map.constEnd())
                              continue;
                          action.createdAt = *it;
                          if (!action.lastActivityAt)
                              action.lastActivityAt = *it;
                          changed = true;
                      }
                      if (!changed)
                          return;
                      setCurrentPendingActions(actions);
                      logLine(storeLogTag, QStringLiteral("旧建议年龄补齐：%1 个 id 可追溯").arg(map.size()));
                  });
}

QHash<QString, QDateTime> SessionStore::scanFirstSeen(const QString& analysisDirectory,
                                                      const QList<std::pair<QString, QDateTime>>& sessions)
{
    QHash<QString, QDateTime> firstSeen;
    QList<std::pair<QString, QByteArray>> made;
    for (const auto& [sessionId, start] : sessions) {
        SessionAnalysisSummaries::Read read = SessionAnalysisSummaries::read(analysisDirectory, sessionId);
        if (read.made)
            made.append(std::move(*read.made));
        if (read.status != SessionAnalysisSummaries::Read::Status::ok || !read.summary->pendingActions)
            continue;
        for (const PendingAction& action : *read.summary->pendingActions) {
            if (action.id.isEmpty())
                continue;
            const auto it = firstSeen.find(action.id);
            if (it == firstSeen.end())
                firstSeen.insert(action.id, start);
            else if (start < *it)
                *it = start;
        }
    }
    SessionAnalysisSummaries::writeMade(made);
    return firstSeen;
}

// --- Edits, status and archive ---

bool SessionStore::updatePendingActionContent(const QString& id, const IncrementalSuggestionMerge::Content& content,
                                              const std::optional<QString>& sessionID, bool isUserEdit)
{
    const auto change = [&](PendingAction& action) {
        PendingAction changed = action.applying(content);
        changed.userEdited = action.userEdited || isUserEdit;
        changed.lastActivityAt = clock().now();
        changed.suspectedCompleteAt.reset();
        changed.suspectedCompleteEvidence.reset();
        action = changed;
    };
    const auto refused = [&](const PendingAction& action) {
        return action.status != ActionStatus::pending || (action.userEdited && !isUserEdit)
            || action.mergeableContent<IncrementalSuggestionMerge::Content>() == content;
    };
    if (!sessionID) {
        const auto index = inboxIndex(id);
        if (!index || refused(currentPendingActions_.at(*index)))
            return false;
        changeInbox(*index, change);
        persistCurrentAnalysis();
        return true;
    }
    if (!liveBySession_.contains(*sessionID))
        return false;
    const QList<PendingAction>& live = liveBySession_[*sessionID];
    for (qsizetype index = 0; index < live.size(); ++index) {
        if (live.at(index).id != id)
            continue;
        if (refused(live.at(index)))
            return false;
        changeLive(*sessionID, index, change);
        return true;
    }
    return false;
}

void SessionStore::updatePendingActionStatus(const QString& id, ActionStatus status,
                                             const std::optional<QString>& resolvedBy)
{
    const std::optional<QString> resolver =
        status == ActionStatus::pending ? std::nullopt : std::optional<QString>(resolvedBy.value_or(QStringLiteral("user")));
    const auto resolve = [&](PendingAction& a) {
        a.status = status;
        a.resolvedBy = resolver;
    };
    if (const auto location = liveLocation(id)) {
        changeLive(location->first, location->second, resolve);
        return;
    }
    if (const auto index = inboxIndex(id)) {
        changeInbox(*index, resolve);
        persistCurrentAnalysis();
    }
}

bool SessionStore::markSuggestionCompleted(const QString& id, const QString& source,
                                           const std::optional<QString>& resolvedBy)
{
    const QList<PendingAction> visible = visiblePendingActions();
    const auto found = std::find_if(visible.begin(), visible.end(), [&](const PendingAction& a) { return a.id == id; });
    if (found == visible.end())
        return false;
    const PendingAction action = *found;
    updatePendingActionStatus(id, ActionStatus::done, resolvedBy);
    recordDecision({newUUIDString(), action.id, action.title, action.actionType, DecisionType::completed, clock().now(), source});
    return true;
}

void SessionStore::archiveSuggestion(const QString& id)
{
    const QDateTime now = clock().now();
    const auto archive = [&](PendingAction& a) {
        a.archivedAt = now;
        a.lastActivityAt = now;
    };
    if (const auto index = inboxIndex(id)) {
        changeInbox(*index, archive);
        persistCurrentAnalysis();
    } else if (const auto location = liveLocation(id)) {
        changeLive(location->first, location->second, archive);
    }
}

bool SessionStore::restoreArchivedSuggestion(const QString& id)
{
    const QDateTime now = clock().now();
    const auto restore = [&](PendingAction& a) {
        a.archivedAt.reset();
        a.createdAt = now;
        a.lastActivityAt = now;
        a.suspectedCompleteAt.reset();
        a.suspectedCompleteEvidence.reset();
    };
    if (const auto index = inboxIndex(id)) {
        changeInbox(*index, restore);
        persistCurrentAnalysis();
        return true;
    }
    if (const auto location = liveLocation(id)) {
        changeLive(location->first, location->second, restore);
        return true;
    }
    return false;
}

} // namespace vesk
