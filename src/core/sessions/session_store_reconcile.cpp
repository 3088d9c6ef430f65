// The task reconciler the store owns, the catalog it reconciles against, applying and undoing
// receipts on the suggestion cards, the inbox merge, the end-of-session reconciliation and the
// undo of reconciliation results.
#include "core/sessions/session_store.h"

#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/config/l10n.h"
#include "core/config/write_failure_text.h"
#include "core/identity/task_final_synthesis.h"
#include "core/inbox/pending_notification_planner.h"
#include "core/inbox/task_cross_session_inbox.h"
#include "core/inbox/task_cross_session_merge.h"
#include "core/sessions/session_store_internal.h"

#include <QPointer>

#include <algorithm>

namespace vesk {

using namespace sessionstore;

namespace {

QString liveSourceKey(const QString& sessionId)
{
    TaskObservationSource source;
    source.kind = TaskObservationSource::Kind::live;
    source.sessionID = sessionId;
    return source.key();
}

// The catalog form of a stored inbox item (a card goes through its stored form).
TaskCatalogItem catalogItem(const PendingActionsSnapshotItem& item, const std::optional<QString>& sourceKey,
                            TaskCatalogProvenance provenance)
{
    return TaskCatalogItem::fromObservation(taskObservation(item), item.status, item.groupID, sourceKey, provenance,
                                            item.lastActivityAt);
}

TaskCatalogItem revalidationTarget(const PendingAction& a)
{
    return catalogItem(SessionStore::snapshotItems({a}).first(), std::nullopt,
                       a.status == ActionStatus::pending ? TaskCatalogProvenance::openPending
                                                         : TaskCatalogProvenance::handledInbox);
}

QSet<QString> toSet(const QStringList& list)
{
    return QSet<QString>(list.begin(), list.end());
}

} // namespace

// --- Reconciler and catalog ---

std::shared_ptr<TaskReconciler> SessionStore::reconcilerHandle()
{
    if (!taskReconciler_)
        taskReconciler_ = std::make_shared<TaskReconciler>(TaskReconciler::Judge{}, archive_,
                                                           TaskReconciler::Policy::application());
    return taskReconciler_;
}

TaskReconciler& SessionStore::taskReconciler()
{
    return *reconcilerHandle();
}

QList<TaskHandledDecision> SessionStore::handledDecisionsForCatalog() const
{
    QList<TaskHandledDecision> handled;
    for (const SuggestionDecision& decision : allDecisions()) {
        TaskHandledDecision::Kind kind = TaskHandledDecision::Kind::accepted;
        switch (decision.decision) {
        case DecisionType::accepted:
            kind = TaskHandledDecision::Kind::accepted;
            break;
        case DecisionType::skipped:
            kind = TaskHandledDecision::Kind::skipped;
            break;
        case DecisionType::completed:
            kind = TaskHandledDecision::Kind::completed;
            break;
        case DecisionType::draftOnly:
            kind = TaskHandledDecision::Kind::draftOnly;
            break;
        }
        handled.append({decision.id, decision.actionId, decision.actionTitle, kind, decision.timestamp});
    }
    return handled;
}

TaskCatalogSnapshot SessionStore::taskCatalogSnapshot() const
{
    QHash<QString, QString> liveKeys;
    for (auto it = liveBySession_.begin(); it != liveBySession_.end(); ++it) {
        const QString key = liveSourceKey(it.key());
        for (const PendingAction& action : it.value())
            liveKeys.insert(action.id, key);
    }
    QList<TaskCatalogItem> open;
    QList<TaskCatalogItem> handled;
    const QList<PendingAction> visible = visiblePendingActions();
    const QList<PendingActionsSnapshotItem> stored = snapshotItems(visible);
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const auto key = liveKeys.constFind(visible[i].id);
        const TaskCatalogItem item = catalogItem(stored[i], key == liveKeys.constEnd() ? std::nullopt : std::optional<QString>(*key),
                                                 TaskCatalogProvenance::openPending);
        (visible[i].status == ActionStatus::pending ? open : handled).append(item);
    }
    QList<TaskCatalogItem> timeline;
    if (historyTimelineRecords) {
        for (const TaskHistoryRecord& record : historyTimelineRecords())
            timeline.append(catalogItem(record.item, std::nullopt, TaskCatalogProvenance::handledTimeline));
    }
    return TaskCatalogAssembly::snapshot(open, handled, timeline, handledDecisionsForCatalog(), taskGroups_);
}

QList<PendingAction> SessionStore::applyingReconciliation(const TaskReconciliationReceipt& receipt,
                                                          const QList<PendingAction>& actions)
{
    QHash<QString, const TaskReconciliationDecision*> byObservation;
    for (const TaskReconciliationDecision& decision : receipt.decisions) {
        if (!byObservation.contains(decision.observationID))
            byObservation.insert(decision.observationID, &decision);
    }
    QList<PendingAction> result;
    for (const PendingAction& action : actions) {
        const auto found = byObservation.constFind(action.id);
        if (found == byObservation.constEnd()) {
            result.append(action);
            continue;
        }
        const TaskReconciliationDecision& decision = **found;
        if (decision.contentPatch) {
            if (const auto patched = action.applying(*decision.contentPatch)) {
                result.append(*patched);
                continue;
            }
        }
        PendingAction kept = action;
        if (decision.groupID)
            kept.groupID = decision.groupID;
        result.append(kept);
    }
    return result;
}

QList<PendingAction> SessionStore::actionsCarrying(const QList<PendingAction>& actions, const TaskReconciliationReceipt& receipt)
{
    QSet<QString> absorbed;
    for (const TaskReconciliationDecision& decision : receipt.decisions) {
        if (decision.action == TaskReconciliationAction::update || decision.action == TaskReconciliationAction::none)
            absorbed.insert(decision.observationID);
    }
    if (absorbed.isEmpty())
        return actions;
    QList<PendingAction> kept;
    for (const PendingAction& action : actions) {
        if (!absorbed.contains(action.id))
            kept.append(action);
    }
    return kept;
}

QSet<QString> SessionStore::applyReconciliationUpdates(const TaskReconciliationReceipt& receipt)
{
    QSet<QString> applied;
    if (receipt.persistenceError)
        return applied;
    const QList<TaskUpdatePatch> updates = receipt.updates();
    if (updates.isEmpty())
        return applied;
    const QDateTime now = clock().now();
    QList<SuspectedRelation> suspects;
    bool inboxChanged = false;
    bool liveChanged = false;
    const auto revalidate = [&](const PendingAction& target, const TaskUpdatePatch& patch) -> std::optional<PendingAction> {
        const TaskUpdateRevalidation check =
            TaskReconciler::revalidate(patch, revalidationTarget(target), receipt.receiptKey, now);
        if (check.outcome == TaskUpdateRevalidation::Outcome::unsure && check.suspect)
            suspects.append(*check.suspect);
        return check.patch ? target.applying(*check.patch) : std::nullopt;
    };
    for (const TaskUpdatePatch& patch : updates) {
        if (const auto index = inboxIndex(patch.targetID)) {
            if (const auto patched = revalidate(currentPendingActions_.at(*index), patch)) {
                changeInbox(*index, [&](PendingAction& a) { a = *patched; });
                applied.insert(patch.observationID);
                inboxChanged = true;
                continue;
            }
        }
        for (const QString& sessionId : liveBySession_.keys()) {
            const QList<PendingAction> live = liveBySession_.value(sessionId);
            const auto it = std::find_if(live.begin(), live.end(), [&](const PendingAction& a) { return a.id == patch.targetID; });
            if (it == live.end())
                continue;
            if (const auto patched = revalidate(*it, patch)) {
                changeLive(sessionId, it - live.begin(), [&](PendingAction& a) { a = *patched; });
                applied.insert(patch.observationID);
                liveChanged = true;
                break;
            }
        }
    }
    if (!suspects.isEmpty()) {
        try {
            archive_->persist(suspects);
        } catch (const std::exception& error) {
            warn(QStringLiteral("could not keep %1 suspected duplicates: %2").arg(suspects.size()).arg(QString::fromUtf8(error.what())));
        }
        reloadOpenSuspectedRelations();
    }
    if (inboxChanged)
        persistCurrentAnalysis();
    if (liveChanged && activeLiveSessionID_)
        emit livePendingActionsBySessionChanged();
    reloadReconciliationUpdateUndo();
    return applied;
}

bool SessionStore::undoLive(const TaskUpdatePatch& patch, UndoPatchReplay& replay)
{
    for (const QString& sessionId : liveBySession_.keys()) {
        const QList<PendingAction> live = liveBySession_.value(sessionId);
        const auto it = std::find_if(live.begin(), live.end(), [&](const PendingAction& a) { return a.id == patch.targetID; });
        if (it == live.end())
            continue;
        const auto undone = it->undoing(patch);
        if (!undone)
            continue;
        changeLive(sessionId, it - live.begin(), [&](PendingAction& a) { a = *undone; });
        replay.liveChanged = true;
        return true;
    }
    return false;
}

SessionStore::UndoPatchReplay SessionStore::replayUndoPatches(const TaskReconciliationReceipt& receipt, bool preferInbox)
{
    UndoPatchReplay replay;
    for (const TaskUpdatePatch& patch : receipt.updates()) {
        const auto inboxStep = [&] {
            const auto index = inboxIndex(patch.targetID);
            if (!index)
                return false;
            const auto undone = currentPendingActions_.at(*index).undoing(patch);
            if (!undone)
                return false;
            changeInbox(*index, [&](PendingAction& a) { a = *undone; });
            ++replay.undoneCount;
            replay.inboxChanged = true;
            return true;
        };
        if (preferInbox) {
            if (!inboxStep() && undoLive(patch, replay))
                ++replay.undoneCount;
        } else {
            if (undoLive(patch, replay))
                ++replay.undoneCount;
            inboxStep();
        }
    }
    return replay;
}

// --- Inbox merge ---

bool SessionStore::commitInboxBatch(const QList<PendingActionsSnapshotItem>& before,
                                    const QList<PendingActionsSnapshotItem>& after, const QString& kind,
                                    const QString& source, bool reusePrepared, const QDateTime& now)
{
    try {
        std::optional<PendingInboxPersistence::BatchToken> token;
        if (reusePrepared) {
            try {
                const auto prepared = inboxPersistence_->pendingBatch();
                if (prepared && prepared->kind == kind && prepared->source == source && !prepared->token.isNull())
                    token = prepared->token;
            } catch (const PendingInboxError&) {
                // A fresh snapshot is taken instead.
            }
        }
        if (!token)
            token = inboxPersistence_->takeSnapshot(before, QString(), now, kind, source);
        inboxPersistence_->finish(after, {}, {}, *token);
        // The snapshot of any earlier bulk change is gone.
        undoOffers_.refresh();
        return true;
    } catch (const PendingInboxError& error) {
        setBackfillNotice(writeFailureText(QStringLiteral("收件箱保存失败：%@"), QString::fromUtf8(error.what())));
        return false;
    }
}

void SessionStore::announceNewlyPending(const QList<PendingActionsSnapshotItem>& before,
                                        const QList<PendingActionsSnapshotItem>& after,
                                        const std::optional<QSet<QString>>& allowed,
                                        const std::optional<QSet<QString>>& notifyOnly)
{
    QList<PendingActionsSnapshotItem> newly;
    for (const PendingActionsSnapshotItem& item : PendingNotificationPlanner::newlyPending(before, after)) {
        if ((!allowed || allowed->contains(item.id)) && (!notifyOnly || notifyOnly->contains(item.id)))
            newly.append(item);
    }
    if (!newly.isEmpty() && onNewPendingSuggestions)
        onNewPendingSuggestions(newly);
}

QCoro::Task<bool> SessionStore::mergeInbox(QList<PendingAction> with, std::optional<TaskReconciliationReceipt> receipt,
                                           std::optional<QSet<QString>> notifyOnly, bool receiptOnly,
                                           std::optional<TaskObservationSource> source,
                                           std::optional<bool> narrowMergeApproved, std::optional<bool> fullMergeApproved)
{
    if (with.isEmpty())
        co_return false;
    const QPointer<SessionStore> self(this);
    const QList<PendingActionsSnapshotItem> before = snapshotItems(currentPendingActions_);
    const QDateTime now = clock().now();
    const QList<PendingActionsSnapshotItem> fresh = snapshotItems(with);
    const PendingStateAuthority::Facts facts = inboxFacts();

    if (receipt || receiptOnly) {
        QList<PendingActionsSnapshotItem> after = receipt ? TaskCrossSessionInbox::apply(before, fresh, *receipt, facts, now)
                                                          : TaskCrossSessionInbox::apply(before, fresh, facts, now);
        if (after == before)
            co_return false;
        if (receipt) {
            if (!commitInboxBatch(before, after, PendingInboxPersistence::finalKind, receipt->receiptKey, true, now))
                co_return false;
        } else {
            try {
                inboxPersistence_->save(after);
            } catch (const PendingInboxError& error) {
                setBackfillNotice(writeFailureText(QStringLiteral("收件箱保存失败：%@"), QString::fromUtf8(error.what())));
                co_return false;
            }
        }
        setCurrentPendingActions(pendingActions(after));
        announceNewlyPending(before, after, std::nullopt, notifyOnly);
        undoOffers_.refresh();
        scheduleBackfillAfterMerge();
        co_return true;
    }

    TaskObservationSource observed;
    observed.kind = TaskObservationSource::Kind::crossSession;
    const TaskObservationSource batchSource = source.value_or(observed);
    const bool narrow = narrowMergeApproved.value_or(
        identityMergeGate ? identityMergeGate(TaskIdentityEvaluation::MergeScope::narrow) : false);
    const bool full =
        fullMergeApproved.value_or(identityMergeGate ? identityMergeGate(TaskIdentityEvaluation::MergeScope::full) : false);
    const std::shared_ptr<TaskReconciler> reconciler = reconcilerHandle();
    QThreadPool* const threads = &pool();
    const TaskCrossSessionMerge::Ingest ingest = [reconciler, threads](TaskObservationBatch batch, TaskCatalogSnapshot catalog,
                                                                      QDateTime at, bool narrowApproved, bool fullApproved,
                                                                      QStringList carried) {
        return reconciler->ingest(std::move(batch), std::move(catalog), at, narrowApproved, fullApproved, std::move(carried),
                                  threads);
    };
    const TaskCrossSessionMergeOutcome outcome = co_await TaskCrossSessionMerge::merge(
        before, fresh, batchSource, taskCatalogSnapshot(), ingest, facts, narrow, full, now);
    if (!self)
        co_return false;

    // The reconciler may have taken a while: the outcome is applied to the inbox as it is now, so
    // edits, decisions and merges made meanwhile stay.
    QList<PendingActionsSnapshotItem> base = before;
    QList<PendingActionsSnapshotItem> after = outcome.actions;
    QSet<QString> notifiable = toSet(outcome.notifyIDs);
    const QList<PendingActionsSnapshotItem> current = snapshotItems(currentPendingActions_);
    if (current != before) {
        base = current;
        const PendingStateAuthority::Facts nowFacts = inboxFacts();
        if (outcome.receipt) {
            after = TaskCrossSessionInbox::apply(current, fresh, *outcome.receipt, nowFacts, now);
            notifiable = toSet(TaskCrossSessionInbox::notifyIDs(current, after, *outcome.receipt));
        } else {
            after = TaskCrossSessionInbox::apply(current, fresh, nowFacts, now);
            notifiable.clear();
        }
    }
    if (after == base)
        co_return false;
    const QString batchKey = outcome.receipt ? outcome.receipt->receiptKey : batchSource.key();
    if (!commitInboxBatch(base, after, PendingInboxPersistence::crossSessionKind, batchKey, false, now))
        co_return false;
    setCurrentPendingActions(pendingActions(after));
    if (outcome.receipt)
        applyReconciliationUpdates(*outcome.receipt);
    announceNewlyPending(base, after, notifiable, notifyOnly);
    setCanUndoCrossSessionMerge(archive_->latestUndoableCrossSessionReconciliation().has_value());
    scheduleBackfillAfterMerge();
    co_return true;
}

// --- Final reconciliation ---

QList<TaskReconciliationReceipt> SessionStore::liveReceipts(const QString& sessionId) const
{
    const QString prefix = QStringLiteral("live:") + sessionId;
    QList<TaskReconciliationReceipt> receipts;
    for (const TaskReconciliationReceipt& receipt : archive_->reconciliationReceipts()) {
        if (receipt.sourceKey.startsWith(prefix))
            receipts.append(receipt);
    }
    return receipts;
}

QSet<QString> SessionStore::liveAddNotifyIDs(const QString& sessionId) const
{
    QSet<QString> ids;
    for (const TaskReconciliationReceipt& receipt : liveReceipts(sessionId)) {
        for (const TaskReconciliationDecision& decision : receipt.decisions) {
            if (decision.action == TaskReconciliationAction::add)
                ids.insert(decision.observationID);
        }
    }
    return ids;
}

QCoro::Task<FinalReconciliationOutcome> SessionStore::reconcileFinalObservations(QList<PendingAction> finals,
                                                                                 QString sessionId,
                                                                                 TaskObservationSource source,
                                                                                 bool narrowMergeApproved,
                                                                                 bool fullMergeApproved, QDateTime now)
{
    const QList<PendingAction> live = liveBySession_.value(sessionId);
    if (finals.isEmpty())
        co_return FinalReconciliationOutcome{live, std::nullopt, liveAddNotifyIDs(sessionId), {}};
    const QPointer<SessionStore> self(this);
    const QList<PendingActionsSnapshotItem> captured = snapshotItems(currentPendingActions_);
    TaskObservationBatch batch;
    batch.source = source;
    for (const PendingActionsSnapshotItem& item : snapshotItems(finals))
        batch.observations.append(taskObservation(item));
    for (const PendingAction& action : live)
        batch.carriedObservationIDs.append(action.id);
    const std::shared_ptr<TaskReconciler> reconciler = reconcilerHandle();
    const TaskReconciliationReceipt receipt = co_await reconciler->ingest(
        batch, taskCatalogSnapshot(), now, narrowMergeApproved, fullMergeApproved, QStringList(), &pool());
    if (!self)
        co_return FinalReconciliationOutcome{live, receipt, {}, {}};

    reloadTaskGroups();
    reloadOpenSuspectedRelations();
    reloadReconciliationUpdateUndo();
    try {
        inboxPersistence_->takeSnapshot(captured, QString(), now, PendingInboxPersistence::finalKind, receipt.receiptKey);
    } catch (const PendingInboxError&) {
        // Logged by the inbox file; the undo of this pass will then refuse.
    }
    if (!receipt.updates().isEmpty())
        applyReconciliationUpdates(receipt);

    QList<PendingAction> outcome;
    for (PendingAction action : liveBySession_.value(sessionId)) {
        if (const auto group = TaskFinalSynthesis::carriedGroupID(action.id, receipt))
            action.groupID = group;
        outcome.append(action);
    }
    const QSet<QString> retained = receipt.retainedObservationIDs();
    QList<PendingAction> kept;
    for (const PendingAction& action : finals) {
        if (retained.contains(action.id))
            kept.append(action);
    }
    outcome.append(applyingReconciliation(receipt, kept));
    QSet<QString> seen;
    outcome.removeIf([&](const PendingAction& a) {
        if (seen.contains(a.id))
            return true;
        seen.insert(a.id);
        return false;
    });
    QList<PendingAction> held;
    for (const TaskReconciliationDecision& decision : receipt.decisions) {
        const bool absorbed = decision.action == TaskReconciliationAction::update || decision.action == TaskReconciliationAction::none;
        if (!absorbed || !decision.targetID || seen.contains(*decision.targetID))
            continue;
        const auto target = std::find_if(currentPendingActions_.cbegin(), currentPendingActions_.cend(),
                                         [&](const PendingAction& a) { return a.id == *decision.targetID; });
        if (target != currentPendingActions_.cend()) {
            held.append(*target);
            seen.insert(target->id);
        }
    }
    undoOffers_.refresh();
    co_return FinalReconciliationOutcome{outcome, receipt, TaskFinalSynthesis::notifiableIDs(receipt, liveReceipts(sessionId)),
                                         held};
}

// --- Undo of reconciliation results ---

bool SessionStore::undoLastFinalReconciliation(const QDateTime& at)
{
    return undoReconciliation(at, true);
}

bool SessionStore::undoLastCrossSessionMerge(const QDateTime& at)
{
    return undoReconciliation(at, false);
}

bool SessionStore::undoReconciliation(const QDateTime& at, bool final)
{
    const std::optional<TaskReconciliationReceipt> receipt =
        final ? archive_->latestUndoableFinalReconciliation() : archive_->latestUndoableCrossSessionReconciliation();
    if (!receipt) {
        setBackfillNotice(final ? L10n::string(QStringLiteral("没有可撤销的最终综合")) : L10n::string(QStringLiteral("没有可撤销的跨会话并入")));
        return false;
    }
    const QString replaced = final ? L10n::string(QStringLiteral("这次最终综合的撤销快照已被后续批次覆盖，未改动任何数据"))
                                   : L10n::string(QStringLiteral("这次跨会话并入的撤销快照已被后续整理覆盖，未改动任何数据"));
    const QString kind = final ? PendingInboxPersistence::finalKind : PendingInboxPersistence::crossSessionKind;
    std::optional<QList<PendingActionsSnapshotItem>> restored;
    try {
        if (!inboxPersistence_->hasUndoSnapshot(receipt->receiptKey, kind)) {
            setBackfillNotice(replaced);
            return false;
        }
        const QList<PendingActionsSnapshotItem> current = snapshotItems(currentPendingActions_);
        const QSet<QString> removing = receipt->retainedObservationIDs();
        restored = final ? inboxPersistence_->undoFinal(receipt->receiptKey, current, removing)
                         : inboxPersistence_->undoCrossSession(receipt->receiptKey, current, removing);
    } catch (const PendingInboxError&) {
        restored.reset();
    }
    if (!restored) {
        setBackfillNotice(replaced);
        return false;
    }
    setCurrentPendingActions(pendingActions(*restored));
    // The patches are taken back on what the file now holds, and the result stored again.
    const UndoPatchReplay replay = replayUndoPatches(*receipt, false);
    if (replay.inboxChanged) {
        try {
            inboxPersistence_->save(snapshotItems(currentPendingActions_));
        } catch (const PendingInboxError& error) {
            setBackfillNotice(writeFailureText(QStringLiteral("收件箱保存失败：%@"), QString::fromUtf8(error.what())));
        }
    }
    qsizetype keptGroups = 0;
    try {
        const auto undone = final ? archive_->markFinalReconciliationUndone(receipt->receiptKey, at)
                                  : archive_->markCrossSessionReconciliationUndone(receipt->receiptKey, at);
        keptGroups = undone ? undone->keptGroupIDs.size() : 0;
        archive_->markReconciliationUpdatesUndone(receipt->receiptKey, at);
    } catch (const std::exception& error) {
        warn(QStringLiteral("could not mark receipt %1 undone: %2").arg(receipt->receiptKey, QString::fromUtf8(error.what())));
    }
    reloadTaskGroups();
    reloadOpenSuspectedRelations();
    reloadReconciliationUpdateUndo();
    QString notice = final ? L10n::string(QStringLiteral("已撤销最终综合：恢复任务、来源与组关系"))
                           : L10n::string(QStringLiteral("已撤销跨会话并入：恢复任务、来源与组关系"));
    if (keptGroups >= 1)
        notice += L10n::listSeparator() + L10n::format(QStringLiteral("%lld 个任务组此后已被改动，保持原样"), qint64(keptGroups));
    setBackfillNotice(notice);
    persistCurrentAnalysis();
    return true;
}

bool SessionStore::undoLastReconciliationUpdate(const QDateTime& at)
{
    const std::optional<TaskReconciliationReceipt> receipt = archive_->latestUndoableReconciliationUpdate();
    if (!receipt) {
        setBackfillNotice(L10n::string(QStringLiteral("没有可撤销的自动补全")));
        return false;
    }
    const UndoPatchReplay replay = replayUndoPatches(*receipt, true);
    try {
        archive_->markReconciliationUpdatesUndone(receipt->receiptKey, at);
    } catch (const std::exception& error) {
        warn(QStringLiteral("could not mark the updates of %1 undone: %2").arg(receipt->receiptKey, QString::fromUtf8(error.what())));
    }
    if (replay.liveChanged && activeLiveSessionID_)
        emit livePendingActionsBySessionChanged();
    reloadReconciliationUpdateUndo();
    if (replay.undoneCount >= 1)
        setBackfillNotice(L10n::string(QStringLiteral("已撤销自动补全：恢复更新前的正文与活动时间")));
    else
        setBackfillNotice(L10n::string(QStringLiteral("自动补全的目标已被改动，未覆盖；该批标记为已撤销")));
    if (replay.inboxChanged)
        persistCurrentAnalysis();
    return replay.undoneCount >= 1;
}

} // namespace vesk
