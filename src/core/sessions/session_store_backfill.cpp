// The de-duplication backfill of the pending inbox: a local pass that merges suggestions the
// identity rules call the same task, one undoable batch of the inbox file per run.
//
// A run commits its batch to the inbox file before the inbox in memory changes, and memory then
// follows the file even when bringing the merge ledger in line fails afterwards (that failure is
// reported): memory never holds a change the file does not, and never misses one it does.
#include "core/sessions/session_store.h"

#include "core/base/cancellation.h"
#include "core/base/clock.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/config/write_failure_text.h"
#include "core/sessions/session_store_internal.h"

#include <QPointer>

#include <algorithm>

namespace vesk {

using namespace sessionstore;

namespace {

IncrementalSuggestionMerge::Content contentOf(const PendingAction& action)
{
    return action.mergeableContent<IncrementalSuggestionMerge::Content>();
}

TaskIdentityFields identityOf(const PendingAction& a)
{
    return TaskIdentityFields(a.id, a.title, a.detail, a.deliverable, a.projectID, a.recipientName, a.sourceTaskName,
                              std::nullopt, std::nullopt, std::nullopt, a.userEdited, false);
}

} // namespace

QList<PendingAction> SessionStore::pendingForBackfill() const
{
    const PendingLifecycle::Report report = lifecycleReport(currentPendingActions_);
    QList<PendingAction> items;
    for (const PendingAction& action : currentPendingActions_) {
        if (action.status == ActionStatus::pending
            && report.disposition(action.id) != PendingLifecycle::Disposition::archived)
            items.append(action);
    }
    return items;
}

QString SessionStore::backfillFingerprint(const QList<PendingAction>& items)
{
    QList<std::pair<QString, QString>> pairs;
    for (const PendingAction& action : items)
        pairs.append({action.id, action.title});
    return SuggestionBackfillPlanner::fingerprint({backfillVersion}, pairs);
}

QCoro::Task<PendingBackfillReport> SessionStore::backfillPendingActions(QString version, QDateTime at,
                                                                        bool explicitlyRequested,
                                                                        SuggestionBackfillPlanner::Trigger trigger)
{
    PendingBackfillReport report;
    if (isBackfilling_)
        co_return report;
    const QList<PendingAction> items = pendingForBackfill();
    const QString fingerprint = backfillFingerprint(items);
    SuggestionBackfillPlanner::State state;
    bool needed = false;
    try {
        state = inboxPersistence_->loadBackfillState().value_or(SuggestionBackfillPlanner::State{});
    } catch (const PendingInboxError&) {
        // Logged by the inbox file; the planner then knows of no earlier run.
    }
    try {
        needed = inboxPersistence_->needsAutomaticBackfill(version);
    } catch (const PendingInboxError&) {
        needed = false;
    }
    const SuggestionBackfillPlanner planner{{1800, 600}};
    if (!explicitlyRequested && !needed && !planner.shouldRun(trigger, fingerprint, state, at)) {
        // A pass held back only by the retry interval is not dropped: nothing else may come to
        // schedule one, and the duplicates it would fold would stay until the next launch.
        if (const std::optional<QDateTime> due = planner.retryAt(trigger, fingerprint, state, at))
            scheduleBackfill(std::chrono::milliseconds(std::max<qint64>(at.msecsTo(*due), 1)), trigger);
        co_return report;
    }

    setIsBackfilling(true);
    report.scanned = items.size();
    const auto fail = [&](const QString& message) {
        report.failureReason = message;
        setBackfillNotice(message);
        setIsBackfilling(false);
        return report;
    };
    const QList<PendingActionsSnapshotItem> before = snapshotItems(currentPendingActions_);
    PendingInboxPersistence::BatchToken token;
    try {
        token = inboxPersistence_->takeSnapshot(before, version, at, PendingInboxPersistence::backfillKind,
                                                QStringLiteral("backfill:") + newUUIDString());
    } catch (const PendingInboxError& error) {
        co_return fail(writeFailureText(QStringLiteral("整理前快照保存失败：%@"), QString::fromUtf8(error.what())));
    }
    std::optional<PendingInboxPersistence::UndoBatch> prepared;
    try {
        prepared = inboxPersistence_->pendingBatch();
    } catch (const PendingInboxError&) {
    }
    if (!prepared || prepared->token != token)
        co_return fail(L10n::string(QStringLiteral("整理快照不可读取")));

    QHash<QString, PendingAction> current;
    for (const PendingAction& action : items) {
        if (!current.contains(action.id))
            current.insert(action.id, action);
    }
    QSet<QString> absorbed;
    QList<TaskMergeRecord> records;
    for (qsizetype i = 0; i < items.size(); ++i) {
        for (qsizetype j = i + 1; j < items.size(); ++j) {
            const QString& primaryID = items.at(i).id;
            const QString& otherID = items.at(j).id;
            // An id that stands twice in the inbox is one suggestion, never a pair.
            if (primaryID == otherID || absorbed.contains(primaryID) || absorbed.contains(otherID))
                continue;
            const PendingAction a = current.value(primaryID);
            const PendingAction b = current.value(otherID);
            const PendingBackfill::PairOutcome outcome =
                PendingBackfill::decide(identityOf(a), contentOf(a), identityOf(b), contentOf(b));
            if (const auto* merge = std::get_if<PendingBackfill::Merge>(&outcome)) {
                PendingAction merged = a.applying(merge->content);
                merged.lastActivityAt = at;
                current.insert(primaryID, merged);
                absorbed.insert(otherID);
                records.append({otherID, primaryID, prepared->source, b.title, b.detail, at});
                report.merges.append({otherID, b.title, primaryID, a.title, std::nullopt});
            } else if (const auto* keep = std::get_if<PendingBackfill::Keep>(&outcome)) {
                report.held.append({otherID, b.title, primaryID, a.title, keep->heldReason});
            }
        }
    }
    QList<PendingAction> inbox;
    for (const PendingAction& action : currentPendingActions_) {
        if (!absorbed.contains(action.id))
            inbox.append(current.value(action.id, action));
    }

    try {
        inboxPersistence_->finish(snapshotItems(inbox), records, {}, token);
    } catch (const PendingInboxError& error) {
        report.merges.clear();
        co_return fail(writeFailureText(QStringLiteral("整理结果保存失败：%@"), QString::fromUtf8(error.what())));
    }
    setCurrentPendingActions(inbox);
    // The pass just committed is the one an undo takes back: without merges there is nothing to
    // undo, neither its own nor an earlier pass's, so none is offered.
    undoOffers_.refresh();
    if (records.isEmpty())
        setBackfillNotice(L10n::format(QStringLiteral("已检查 %lld 项，合并 0 项"), qint64(items.size())));
    else
        setBackfillNotice(L10n::format(QStringLiteral("已检查 %lld 项，合并 %lld 项；可撤销最近一次自动整理"), qint64(items.size()),
                                       qint64(report.merges.size())));
    try {
        // The merges hold for this run; without their records they would be undone at the next start.
        if (const std::optional<QString> unsaved = inboxPersistence_->reconcileMappings(*ledger()))
            setBackfillNotice(backfillNotice_.value_or(QString()) + L10n::listSeparator() + writeFailureText(QStringLiteral("合并记录没有保存：%@"), *unsaved));
    } catch (const PendingInboxError& error) {
        report.failureReason = writeFailureText(QStringLiteral("整理结果保存失败：%@"), QString::fromUtf8(error.what()));
        setBackfillNotice(report.failureReason);
    }
    persistCurrentAnalysis();
    // A pass over an empty inbox had nothing to fold: it does not start the retry interval, so the
    // first suggestions that arrive after it are looked at without waiting for it.
    const std::optional<QDateTime> attempt = items.isEmpty() ? state.lastAttemptAt : std::optional<QDateTime>(at);
    try {
        inboxPersistence_->saveBackfillState({fingerprint, attempt});
    } catch (const PendingInboxError&) {
        // Logged by the inbox file; the next automatic run is then decided without it.
    }
    setIsBackfilling(false);
    co_return report;
}

bool SessionStore::undoBackfill()
{
    // Only what the desk offers: the inbox's snapshot may be a final synthesis's or a cross-session
    // merge's, which have undos of their own.
    undoOffers_.refresh();
    if (isBackfilling_ || !undoOffers_.canUndoTidy())
        return false;
    std::optional<PendingInboxPersistence::UndoBatch> batch;
    try {
        batch = inboxPersistence_->latestBatch();
    } catch (const PendingInboxError&) {
    }
    std::optional<QList<PendingActionsSnapshotItem>> restored;
    try {
        restored = inboxPersistence_->undo(snapshotItems(currentPendingActions_));
    } catch (const PendingInboxError& error) {
        setBackfillNotice(writeFailureText(QStringLiteral("撤销保存失败：%@"), QString::fromUtf8(error.what())));
        return false;
    }
    if (!restored)
        return false;
    setCurrentPendingActions(pendingActions(*restored));
    undoOffers_.refresh();
    if (batch && !batch->decisionIDs.isEmpty())
        retractDecisionIDs(QSet<QString>(batch->decisionIDs.begin(), batch->decisionIDs.end()));
    std::optional<QString> unsaved;
    try {
        unsaved = inboxPersistence_->reconcileMappings(*ledger());
    } catch (const PendingInboxError& error) {
        setBackfillNotice(writeFailureText(QStringLiteral("撤销保存失败：%@"), QString::fromUtf8(error.what())));
        persistCurrentAnalysis();
        return false;
    }
    // Without the ledger's change the merged cards would still resolve to their primary at the
    // next start.
    setBackfillNotice(unsaved ? L10n::string(QStringLiteral("已撤销最近一次自动整理")) + L10n::listSeparator() + writeFailureText(QStringLiteral("合并记录没有保存：%@"), *unsaved)
                              : L10n::string(QStringLiteral("已撤销最近一次自动整理，重启后保持；可手动重新整理")));
    persistCurrentAnalysis();
    return true;
}

void SessionStore::scheduleBackfillAfterMerge()
{
    scheduleBackfill(std::chrono::seconds(60), SuggestionBackfillPlanner::Trigger::afterMerge);
}

void SessionStore::scheduleBackfill(std::chrono::milliseconds delay, SuggestionBackfillPlanner::Trigger trigger)
{
    if (pendingBackfillDebounce_)
        pendingBackfillDebounce_->request_stop();
    pendingBackfillDebounce_.emplace();
    startDetached(runBackfillAfterDelay(delay, trigger, pendingBackfillDebounce_->get_token()), storeLogTag);
}

QCoro::Task<void> SessionStore::runBackfillAfterDelay(std::chrono::milliseconds delay,
                                                      SuggestionBackfillPlanner::Trigger trigger, std::stop_token stop)
{
    const QPointer<SessionStore> self(this);
    Clock& clock = this->clock();
    try {
        co_await clock.sleep(delay, stop);
    } catch (const CancellationError&) {
        co_return;
    }
    if (!self || stop.stop_requested())
        co_return;
    co_await backfillPendingActions(backfillVersion, clock.now(), false, trigger);
}

} // namespace vesk
