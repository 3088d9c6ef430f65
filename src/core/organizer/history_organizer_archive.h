#pragma once

#include "core/identity/relation_review.h"
#include "core/identity/task_group.h"
#include "core/identity/task_reconciliation_persistence.h"
#include "core/identity/task_reconciliation_receipt.h"
#include "core/organizer/history_organizer_batch.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace vesk {

// The durable store of the history organizer and of the task reconciler's results: one JSON
// document, "history-organizer.json", holding the organizer batches, the task groups with the undo
// history of their renames and dissolutions, the reconciliation receipts with the three lists of
// receipt keys that were undone, and the suspected duplicates. It is also the file-backed
// persistence of the task reconciler.
//
// The file is the one place the archive lives: every operation works on the document as it is on
// disk, under the archive's lock, and every change writes the whole document back (indented, keys
// sorted, ISO-8601 dates) through the atomic writer, so a reader sees the old document or the new
// one. The text of every batch and receipt written is kept, and copied into the next write while
// the record is unchanged. The last document read or written is kept decoded and reused while the file's size,
// modification time and inode are unchanged, so a change costs one encode and one write, not a
// parse of hundreds of receipts. Dates are cut to whole seconds as they come in, as the file keeps
// them, so the kept document answers exactly what a fresh read of the file would.
// "Latest" means nearest the end of a stored list, never the newest date.
//
// Reading forgives: a missing document reads as empty, and so does one that cannot be decoded; a
// document that cannot be decoded is kept aside ("<file>.corrupt-<time>") before the first change
// writes a new one, so nothing the user had is overwritten. A change throws
// TaskReconciliationPersistenceError when the document exists but cannot be opened, cannot be kept
// aside, or cannot be written; the document is then as it was.
//
// Any thread: one lock serialises every operation; no operation calls another while it holds it.
class HistoryOrganizerArchive final : public TaskReconciliationPersistence {
public:
    static inline const QString fileName = QStringLiteral("history-organizer.json");
    // Receipts and each list of undone receipt keys keep at most this many, the oldest dropped.
    static constexpr qsizetype maximumReceipts = 512;

    // Touches no file.
    explicit HistoryOrganizerArchive(QString storePath);
    ~HistoryOrganizerArchive() override;

    const QString& storePath() const { return storePath_; }

    // Forgets the decoded document kept for reads, for a caller that knows the archive goes
    // unread a while (the start's repair and imports done): the next operation reads the file
    // again and keeps that. The texts kept for the next write stay, so a change costs no more.
    void releaseReadCache();

    // --- Organizer batches and task groups ---

    // What the launch repair did. Never stored.
    struct Recovery {
        qsizetype replayedMappings = 0;      // mappings of applied batches, all offered again
        QStringList rolledBackBatchIDs;      // prepared batches rolled back, in stored order
        qsizetype removedMappings = 0;       // mappings of the rolled-back batches
        qsizetype restoredGroups = 0;        // created groups of applied batches put back
        qsizetype removedGroups = 0;         // created groups of rolled-back batches, and of undone ones still there
        bool operator==(const Recovery&) const = default;
    };

    // Every batch in stored order.
    QList<HistoryOrganizerBatch> batches();
    // The last stored batch with the id.
    std::optional<HistoryOrganizerBatch> batch(const QString& batchID);
    // The last stored batch that is applied and not undone: the one an undo takes back.
    std::optional<HistoryOrganizerBatch> latestApplied();
    // The last stored applied, not undone batch with the fingerprint.
    std::optional<HistoryOrganizerBatch> appliedBatch(const QString& fingerprint);
    bool hasAppliedFingerprint(const QString& fingerprint) { return appliedBatch(fingerprint).has_value(); }
    // Whether a batch that is not undone (applied, or prepared and not yet applied) carries it.
    bool holdsFingerprint(const QString& fingerprint);
    // Records the batch as prepared (not applied, no dates) before anything else changes. False,
    // writing nothing, when the first batch of that id is not undone, or (for a new id) a batch
    // that is not undone carries the same fingerprint. An undone batch of the id is replaced at its
    // place. Throws when the document cannot be written: the batch is then not recorded.
    bool prepare(const HistoryOrganizerBatch& batch);
    // The same for the batches of one confirmation, in one write: all are recorded, in the order
    // given, or none (false) when any one would be refused.
    bool prepareAll(const QList<HistoryOrganizerBatch>& batches);
    // Marks the first batch of the id applied (the first appliedAt kept, undoneAt removed) and
    // stores its created groups (replacing by id, or appending). Nothing, and no write, without it.
    std::optional<HistoryOrganizerBatch> finish(const QString& batchID, const QDateTime& at);
    // The same for several batches in one write, in the order given; nothing, and no write, when
    // any one of them is missing.
    std::optional<QList<HistoryOrganizerBatch>> finishAll(const QStringList& batchIDs, const QDateTime& at);
    // Marks the first batch of the id undone at `at` (applied false, appliedAt kept) and removes its
    // created groups where each still equals the batch's copy; a group renamed or changed since is
    // left as it is and named in `keptGroupIDs` (when given), so the undo overwrites no later edit.
    // Nothing, and no write, without it or when it is undone already.
    std::optional<HistoryOrganizerBatch> markUndone(const QString& batchID, const QDateTime& at,
                                                    QStringList* keptGroupIDs = nullptr);
    // Marks each listed batch that is not undone as markUndone() does, in one write (none when
    // nothing changed); the number marked.
    qsizetype markUndoneAll(const QStringList& batchIDs, const QDateTime& at);
    // The launch repair, against the stored batches: an applied batch's mappings are offered to the
    // ledger again, its absorbed items leave `inbox` and its created groups come back unless the
    // user dissolved them since; a prepared batch is rolled back (its inbox items restored keeping
    // later user edits, its ledger records removed, marked undone); an undone batch's ledger
    // records and groups are removed again. The archive's lock and the ledger's are never held
    // together; the document is written once, and only when it changed. Never throws: a failed
    // write is logged and the repair in memory stands.
    Recovery reconcile(QList<PendingActionsSnapshotItem>& inbox, TaskMergeLedger& ledger, const QDateTime& at);
    // Every group by createdAt ascending; equal times keep their stored order.
    QList<TaskGroupRecord> taskGroups() override;
    // The last stored group with the id.
    std::optional<TaskGroupRecord> taskGroup(const QString& id);
    // The groups whose members include the task, in stored order.
    QList<TaskGroupRecord> taskGroups(const QString& containingTaskID);
    // Every rename and dissolve, oldest first.
    QList<TaskGroupMutation> taskGroupMutations();
    // The last stored mutation that is not undone.
    std::optional<TaskGroupMutation> latestUndoableTaskGroupMutation();
    // Sets the group's title as given and updatedAt to `at`, records a rename; nothing (and no
    // write) when no group has the id.
    std::optional<TaskGroupMutation> renameTaskGroup(const QString& id, const QString& title, const QDateTime& at);
    // Removes the group and records a dissolve whose `before` holds it; nothing without the group.
    std::optional<TaskGroupMutation> dissolveTaskGroup(const QString& id, const QDateTime& at);
    // Puts back every group of the last undoable mutation's `before` (replacing by id, or appending)
    // where the group is still as the mutation left it (its `after` copy, or gone after a dissolve)
    // and marks the mutation undone at `at`; a group changed since (a member added by a later
    // reconciliation, a later rename) is left as it is and named in `keptGroupIDs` (when given).
    // Nothing when every mutation is undone.
    std::optional<TaskGroupMutation> undoLastTaskGroupMutation(const QDateTime& at, QStringList* keptGroupIDs = nullptr);

    // --- Reconciliation receipts ---

    std::optional<TaskReconciliationReceipt> reconciliationReceipt(const QString& key) override;
    // Oldest first.
    QList<TaskReconciliationReceipt> reconciliationReceipts();
    // Searching from the last receipt: the first with a content patch whose updates are not undone.
    std::optional<TaskReconciliationReceipt> latestUndoableReconciliationUpdate();
    // The first whose source key starts with "final:", not undone as final, that decided something
    // other than `none` or formed a group.
    std::optional<TaskReconciliationReceipt> latestUndoableFinalReconciliation();
    // The same for source keys that start neither with "live" nor with "final".
    std::optional<TaskReconciliationReceipt> latestUndoableCrossSessionReconciliation();
    // What taking back a reconciliation did.
    struct ReconciliationUndo {
        TaskReconciliationReceipt receipt;
        // The receipt's groups that were changed since (renamed, dissolved, or changed by a later
        // batch): left as they are, so that the undo overwrites no later edit.
        QStringList keptGroupIDs;
    };
    // Takes back the receipt's groups (its groupsBefore version back, or removed when it created
    // them) where each still equals the receipt's copy, and its still open suspects, and adds the
    // key to the undone final (cross-session) keys. Nothing, and no write, without a receipt of
    // that key.
    std::optional<ReconciliationUndo> markFinalReconciliationUndone(const QString& receiptKey, const QDateTime& at);
    std::optional<ReconciliationUndo> markCrossSessionReconciliationUndone(const QString& receiptKey, const QDateTime& at);
    // Adds the key to the keys of receipts whose updates were undone; writes even when it was there.
    void markReconciliationUpdatesUndone(const QString& receiptKey, const QDateTime& at);

    // --- Suspected duplicates ---

    // By createdAt ascending, then id.
    QList<SuspectedRelation> suspectedRelations() override;
    QList<SuspectedRelation> openSuspectedRelations();
    // The last stored suspect with the id, whatever its resolution.
    std::optional<SuspectedRelation> suspectedRelation(const QString& id);
    // Replaces stored suspects by id whatever their resolution, appends the others; always writes.
    void persist(const QList<SuspectedRelation>& suspects) override;
    // Groups replace by id or append; the receipt replaces the one with its key or is appended;
    // a suspect replaces a stored one only while that one is open. Always writes.
    void persist(const TaskReconciliationReceipt& reconciliation, const QList<TaskGroupRecord>& groups,
                 const QList<SuspectedRelation>& suspects) override;

    struct State; // the decoded document
    struct EncodedRecords;

private:
    struct Read;

    Read readLocked();
    void writeLocked(const Read& read, const State& state);
    std::optional<ReconciliationUndo> markReconciliationUndone(const QString& receiptKey, bool final);

    struct Stamp;

    const QString storePath_;
    std::mutex lock_;
    std::unique_ptr<Read> cached_; // guarded by lock_
    std::unique_ptr<Stamp> cachedStamp_;
    std::unique_ptr<EncodedRecords> encoded_; // guarded by lock_
    std::atomic_bool warnedUndecodable_ = false;
};

} // namespace vesk
