// Suggestions settled by later evidence: screen evidence that work got done, and plan items the
// user creates or completes. Each call that touches the inbox is one undoable batch of the inbox
// file; the batch is committed before anything changes in memory, the decision log or the merge
// ledger, so a failed write leaves everything as the file is.
#include "core/sessions/session_store.h"

#include "core/base/clock.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/config/write_failure_text.h"
#include "core/inbox/suggestion_resolution.h"
#include "core/sessions/session_store_internal.h"

namespace vesk {

using namespace sessionstore;

namespace {

// One settled suggestion: where it is and what it looked like when found.
struct Settled {
    PendingAction found;
    std::optional<QString> liveSession; // none: the inbox
    qsizetype index = 0;
    QString decisionID;
};

std::optional<qsizetype> indexOf(const QList<PendingAction>& actions, const QString& id)
{
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (actions.at(i).id == id)
            return i;
    }
    return std::nullopt;
}

// Marks the suggestions `ids` done in working copies of the inbox and the live lists and says
// where each was found (the inbox first); an ID in neither is skipped. Every way a suggestion gets
// settled goes through here, so a settled card never keeps the evidence that it might be done.
QList<Settled> settleAsDone(const QStringList& ids, QList<PendingAction>& inbox, QMap<QString, QList<PendingAction>>& live,
                            const QDateTime& now)
{
    QList<Settled> settled;
    for (const QString& id : ids) {
        Settled entry;
        if (const auto index = indexOf(inbox, id)) {
            entry.index = *index;
        } else {
            for (auto it = live.begin(); it != live.end() && !entry.liveSession; ++it) {
                if (const auto index = indexOf(it.value(), id)) {
                    entry.liveSession = it.key();
                    entry.index = *index;
                }
            }
            if (!entry.liveSession)
                continue;
        }
        PendingAction& target = entry.liveSession ? live[*entry.liveSession][entry.index] : inbox[entry.index];
        entry.found = target;
        entry.decisionID = newUUIDString();
        target.status = ActionStatus::done;
        target.resolvedBy = QStringLiteral("auto");
        target.lastActivityAt = now;
        target.suspectedCompleteAt.reset();
        target.suspectedCompleteEvidence.reset();
        settled.append(entry);
    }
    return settled;
}

} // namespace

qsizetype SessionStore::applyCompletionEvidence(const QList<CompletionEvidence>& evidence, const QDateTime& now)
{
    if (evidence.isEmpty())
        return 0;
    QSet<QString> seen;
    QStringList high;
    QList<std::pair<QString, SuggestionCompletion::Verdict>> medium;
    for (const PendingAction& action : visiblePendingActions()) {
        if (action.status != ActionStatus::pending || action.archivedAt || action.userEdited || seen.contains(action.id))
            continue;
        seen.insert(action.id);
        if (!action.createdAt)
            continue;
        const auto verdict =
            SuggestionCompletion::evaluate(action.title, action.detail, action.recipientName, action.createdAt, evidence, now);
        if (!verdict)
            continue;
        if (verdict->level == SuggestionCompletion::Level::high)
            high.append(action.id);
        else
            medium.append({action.id, *verdict});
    }

    bool inboxChanged = false;
    for (const auto& entry : medium) {
        // Named copies: lambdas below cannot capture structured bindings on every compiler we build with.
        const QString& id = entry.first;
        const auto& verdict = entry.second;
        if (const auto index = inboxIndex(id)) {
            const PendingAction& action = currentPendingActions_.at(*index);
            if (action.suspectedCompleteAt == verdict.at && action.suspectedCompleteEvidence == verdict.phrase)
                continue;
            changeInbox(*index, [&](PendingAction& a) {
                a.suspectedCompleteAt = verdict.at;
                a.suspectedCompleteEvidence = verdict.phrase;
            });
            inboxChanged = true;
        } else if (const auto location = liveLocation(id)) {
            changeLive(location->first, location->second, [&](PendingAction& a) {
                a.suspectedCompleteAt = verdict.at;
                a.suspectedCompleteEvidence = verdict.phrase;
            });
        }
    }
    if (high.isEmpty()) {
        if (inboxChanged)
            persistCurrentAnalysis();
        return 0;
    }

    const bool undoable = std::any_of(high.begin(), high.end(), [&](const QString& id) { return inboxIndex(id).has_value(); });
    QList<PendingAction> inbox = currentPendingActions_;
    QMap<QString, QList<PendingAction>> live = liveBySession_;
    const QList<Settled> settled = settleAsDone(high, inbox, live, now);
    QStringList decisionIDs;
    for (const Settled& entry : settled)
        decisionIDs.append(entry.decisionID);

    if (undoable) {
        PendingInboxPersistence::BatchToken token;
        try {
            token = inboxPersistence_->takeSnapshot(snapshotItems(currentPendingActions_), QString(), now,
                                                    PendingInboxPersistence::completionKind,
                                                    QStringLiteral("completion:") + newUUIDString());
        } catch (const PendingInboxError& error) {
            setBackfillNotice(writeFailureText(QStringLiteral("自动完成快照保存失败：%@"), QString::fromUtf8(error.what())));
            return 0;
        }
        try {
            inboxPersistence_->finish(snapshotItems(inbox), {}, decisionIDs, token);
        } catch (const PendingInboxError& error) {
            setBackfillNotice(writeFailureText(QStringLiteral("自动完成保存失败：%@"), QString::fromUtf8(error.what())));
            return 0;
        }
        undoOffers_.refresh();
        inboxChanged = true;
    }
    setCurrentPendingActions(inbox);
    setLivePendingActionsBySession(live);
    beginBatchWrites();
    for (const Settled& entry : settled)
        recordDecision({entry.decisionID, entry.found.id, entry.found.title, entry.found.actionType, DecisionType::completed,
                        clock().now(), QStringLiteral("observation")});
    setBackfillNotice(undoable ? L10n::format(QStringLiteral("已根据后续观察把 %lld 条建议标为已完成；不对可撤销"), qint64(high.size()))
                               : L10n::format(QStringLiteral("已根据后续观察把 %lld 条建议标为已完成"), qint64(high.size())));
    if (inboxChanged)
        persistCurrentAnalysis();
    endBatchWrites();
    return high.size();
}

qsizetype SessionStore::resolveSuggestions(const PlanItemFacts& item, bool completed, const QDateTime& now)
{
    QSet<QString> seen;
    QList<SuggestionResolution::Candidate> candidates;
    for (const PendingAction& action : visiblePendingActions()) {
        if (action.status != ActionStatus::pending || seen.contains(action.id))
            continue;
        seen.insert(action.id);
        candidates.append({action.id, action.title, action.detail, action.deliverable, action.projectID,
                           action.recipientName, action.createdAt, false});
    }
    const QStringList matched = SuggestionResolution::matchingSuggestionIDs(candidates, item.identityFields, item.createdAt, now);
    if (matched.isEmpty())
        return 0;

    const bool undoable = std::any_of(matched.begin(), matched.end(), [&](const QString& id) { return inboxIndex(id).has_value(); });
    const QString source = QStringLiteral("manual:") + newUUIDString();
    QList<PendingAction> inbox = currentPendingActions_;
    QMap<QString, QList<PendingAction>> live = liveBySession_;
    const QList<Settled> settled = settleAsDone(matched, inbox, live, now);
    QList<TaskMergeRecord> records;
    for (const Settled& entry : settled) {
        if (!entry.liveSession)
            records.append({entry.found.id, item.id, source, entry.found.title, entry.found.detail, now});
    }
    QStringList decisionIDs;
    for (const Settled& entry : settled)
        decisionIDs.append(entry.decisionID);

    if (undoable) {
        PendingInboxPersistence::BatchToken token;
        try {
            token = inboxPersistence_->takeSnapshot(snapshotItems(currentPendingActions_), QString(), now,
                                                    PendingInboxPersistence::manualKind, source);
        } catch (const PendingInboxError& error) {
            setBackfillNotice(writeFailureText(QStringLiteral("对账快照保存失败：%@"), QString::fromUtf8(error.what())));
            return 0;
        }
        try {
            inboxPersistence_->finish(snapshotItems(inbox), records, decisionIDs, token);
        } catch (const PendingInboxError& error) {
            setBackfillNotice(writeFailureText(QStringLiteral("对账结果保存失败：%@"), QString::fromUtf8(error.what())));
            return 0;
        }
        undoOffers_.refresh();
    }
    setCurrentPendingActions(inbox);
    setLivePendingActionsBySession(live);
    beginBatchWrites();
    const auto ledger = this->ledger();
    std::optional<QString> unsaved;
    for (const Settled& entry : settled) {
        recordDecision({entry.decisionID, entry.found.id, entry.found.title, entry.found.actionType,
                        completed ? DecisionType::completed : DecisionType::accepted, clock().now(), QStringLiteral("manual")});
        std::optional<QString> failed = ledger->record(entry.found.id, item.id, source, entry.found.title, entry.found.detail, now);
        if (failed && !unsaved)
            unsaved = std::move(failed);
    }
    const qint64 count = matched.size();
    const QString linked =
        completed ? (undoable ? L10n::format(QStringLiteral("已把 %lld 条建议关联到你完成的任务「%@」；可撤销"), count, item.title)
                              : L10n::format(QStringLiteral("已把 %lld 条建议关联到你完成的任务「%@」"), count, item.title))
                  : (undoable ? L10n::format(QStringLiteral("已把 %lld 条建议关联到你新建的任务「%@」；可撤销"), count, item.title)
                              : L10n::format(QStringLiteral("已把 %lld 条建议关联到你新建的任务「%@」"), count, item.title));
    setBackfillNotice(linked
                      + (unsaved ? L10n::listSeparator() + writeFailureText(QStringLiteral("合并记录没有保存：%@"), *unsaved) : QString()));
    if (undoable)
        persistCurrentAnalysis();
    endBatchWrites();
    return matched.size();
}

} // namespace vesk
