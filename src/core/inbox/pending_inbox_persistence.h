#pragma once

#include "core/base/ordered_writer.h"
#include "core/identity/task_merge_ledger.h"
#include "core/inbox/pending_actions_snapshot_item.h"
#include "core/inbox/suggestion_backfill_planner.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vesk {

// The inbox file could not be read, decoded or written; what() says which file and why. A file
// that could not be decoded has been moved aside (keptAsidePath) and the next operation starts
// from an empty inbox.
class PendingInboxError : public std::runtime_error {
public:
    explicit PendingInboxError(const QString& message, QString keptAsidePath = {});
    const QString& keptAsidePath() const { return keptAsidePath_; }

private:
    QString keptAsidePath_;
};

// finish() was handed a batch that is no longer the prepared one: another bulk change took a
// snapshot (or committed) while this one was running. Nothing was written; the caller re-applies
// its change on the current inbox or reports it.
class PendingBatchMismatchError : public PendingInboxError {
public:
    using PendingInboxError::PendingInboxError;
};

// Owner of "pending-inbox.json": the suggestion inbox, a single-level undo of bulk changes (one
// prepared batch of a change in progress, one committed batch of the last change), the backfill
// versions that completed or were undone, and the backfill planner's state.
//
// A bulk change is bracketed: takeSnapshot() stores the inbox as it is before the change and
// returns the token of the prepared batch; finish() with that token commits it with the resulting
// inbox. Only the latest committed change can be undone, and only once; an undo keeps what the
// user decided or edited since.
//
// The file is the one place the inbox lives: every operation works on the document as it is on
// disk. The last document read or written is kept in memory and reused while the file's size,
// modification time and inode are unchanged, so an edit costs one encode of what changed and one
// write, not a parse of the whole file. Once written, the inbox's items themselves are not kept
// (every operation that writes is handed the inbox, and the items' texts are kept for the write):
// load(), once a start, and saveBackfillState() read them from the file again. The items of a batch's snapshot (a second copy of the
// inbox) are kept as their JSON text, which a write copies (a snapshot taken in this process as
// its items' texts, shared with the inbox items' own where they are the same); a batch read from the file
// is decoded only by the operations that return or restore it (latestBatch, pendingBatch and the
// undos). A batch taken in this process keeps its items as well (they share their texts with the
// inbox they were taken of) while it is prepared, so that the change that took it reads them back
// without a decode; once committed and written, only their texts stay, and an undo decodes them. Writes
// replace the file atomically; a failed write leaves the previous content in place.
//
// Writes run on the object's writer thread, in the order asked for. saveInBackground() only hands
// the inbox over: it is encoded and written there (the file holds the inbox twice), and until that
// write has ended the queries answer from the inbox as saved, not from the file. Every other
// operation that writes first waits for the writes before it, then for its own, and throws when it
// failed, as its caller must know. flush() waits for every write; the destructor flushes, so
// nothing saved is lost at quit.
//
// Errors: every operation but the constructor throws PendingInboxError when the file cannot be
// read, decoded or written (for a write, its text is the writer's cause alone, which the user may
// read: the file is named in the log), after one "[PendingInbox][WARN]" log line, so no failure goes unlogged
// whatever the caller does with it; saveInBackground() throws only for a read, and a write of it
// that fails is logged and handed to onSaveFailed (the owner shows it to the user). A document that is not JSON or lacks a required key of its
// top level is moved aside ("<file>.corrupt-<time>") and never overwritten. An item, a batch or
// the planner state that cannot be decoded is left out with a log line and the rest loads (one bad
// merge record must not cost the user the inbox); before the first write over such a document a
// copy of it is kept aside.
//
// Main thread only (no lock); calls never overlap. The writes see only copies.
class PendingInboxPersistence {
public:
    static inline const QString fileName = QStringLiteral("pending-inbox.json");

    // Kinds of bulk change the session store records.
    static inline const QString backfillKind = QStringLiteral("backfill");
    static inline const QString finalKind = QStringLiteral("final");
    static inline const QString crossSessionKind = QStringLiteral("crossSession");
    static inline const QString manualKind = QStringLiteral("manual");
    static inline const QString completionKind = QStringLiteral("completion");

    // Names one prepared batch. Empty for a committed batch and for a prepared batch written before
    // tokens existed (which therefore can no longer be finished).
    struct BatchToken {
        QString id;
        bool operator==(const BatchToken&) const = default;
        bool isNull() const { return id.isEmpty(); }
    };

    struct UndoBatch {
        QString version; // the backfill version for kind "backfill", else empty
        QString source;  // the receipt key for "final" and "crossSession", else "<kind>:<UUID>"
        PendingActionsSnapshot before;
        QList<TaskMergeRecord> records;
        bool applied = false;
        QString kind = backfillKind;
        QStringList decisionIDs;
        BatchToken token; // prepared batches only; written as "token"

        bool operator==(const UndoBatch&) const = default;
    };

    using Item = PendingActionsSnapshotItem;
    using Items = QList<PendingActionsSnapshotItem>;

    // Touches no file.
    explicit PendingInboxPersistence(QString storePath);
    ~PendingInboxPersistence();
    PendingInboxPersistence(const PendingInboxPersistence&) = delete;
    PendingInboxPersistence& operator=(const PendingInboxPersistence&) = delete;

    // "pending-inbox.json" in the application-data folder.
    static QString defaultStorePath();
    const QString& storePath() const { return storePath_; }

    // Called on the owner's thread when a write asked for by saveInBackground() failed, with why
    // (the writer's cause, "磁盘已满" for a full disk; the log line names the file). Assigned once
    // by the owner.
    std::function<void(const QString& why)> onSaveFailed;

    // The inbox; nothing when there is no file.
    std::optional<Items> load();
    // Replaces the inbox; everything else is kept. Creates the document when there is none.
    void save(const Items& items);
    // The same, written in the background (see above): for a change whose caller need not know the
    // outcome before it goes on.
    void saveInBackground(const Items& items);
    // Waits for every write asked for and reports the outcome of each.
    void flush();
    // The thread the file is written on (tests hold its writes back).
    OrderedWriter& writer() { return writer_; }
    // The committed batch (applied or undone), or nothing.
    std::optional<UndoBatch> latestBatch();
    // Whether there is a committed batch that is applied (one latestBatch() would return with
    // `applied` true), without decoding the items of its snapshot.
    bool hasAppliedBatch();
    // What that applied batch is, without decoding the items of its snapshot; nothing when there
    // is none or it was undone.
    struct AppliedBatch {
        QString kind;
        QString source;
        qsizetype recordCount = 0; // its merge records
    };
    std::optional<AppliedBatch> appliedBatch();
    // The prepared batch, or nothing.
    std::optional<UndoBatch> pendingBatch();
    std::optional<SuggestionBackfillPlanner::State> loadBackfillState();
    void saveBackfillState(const SuggestionBackfillPlanner::State& state);
    // True unless the version has completed or been undone (true without a file).
    bool needsAutomaticBackfill(const QString& version);

    // Stores `items` as the inbox and as the prepared batch (replacing any prepared batch; the
    // committed one stays). Without a source the batch gets "<kind>:<UUID>". Returns the token that
    // finish() needs.
    BatchToken takeSnapshot(const Items& items, const QString& version, const QDateTime& at, const QString& kind,
                            const std::optional<QString>& source = std::nullopt);
    // Commits the prepared batch named by `batch` with the merge records and decision ids, and
    // stores `items` as the inbox; a "backfill" batch marks its version completed (and no longer
    // undone). Throws PendingBatchMismatchError, writing nothing, when there is no file, no
    // prepared batch, or the prepared batch is another one.
    void finish(const Items& items, const QList<TaskMergeRecord>& records, const QStringList& decisionIDs,
                const BatchToken& batch);

    // Undoes the committed batch whatever its kind (a "backfill" version becomes undone as well)
    // and returns the restored inbox; nothing, writing nothing, when there is nothing to undo.
    std::optional<Items> undo(const Items& current);
    // The same only for the applied "final" (or "crossSession") batch whose source is
    // `receiptKey`; items added after the snapshot whose ids are in `removing` are dropped.
    std::optional<Items> undoFinal(const QString& receiptKey, const Items& current, const QSet<QString>& removing);
    std::optional<Items> undoCrossSession(const QString& receiptKey, const Items& current, const QSet<QString>& removing);
    // True when the committed batch is applied, of that kind and from that receipt.
    bool hasUndoSnapshot(const QString& receiptKey, const QString& kind);

    // Brings the ledger in line with the committed batch: an applied batch records its mappings
    // (in order, as TaskMergeLedger::record does), an undone one removes every mapping recorded
    // under its source. Running it twice changes nothing more.
    // Why the ledger could not store the change (its first failed write); nothing when it did.
    std::optional<QString> reconcileMappings(TaskMergeLedger& ledger);

    // The restore rule of the undo operations: each snapshot item comes back unless the current
    // item with its id (the first one) was decided since and not automatically (status not
    // "pending", resolvedBy not "auto") or was edited by the user since (user-edited now, not in the
    // snapshot); then the current items that were not in the snapshot, in their order, without those
    // in `removing`.
    static Items restore(const Items& snapshot, const Items& current, const QSet<QString>& removing);

    struct Archive; // the decoded document

private:
    class Cache;
    struct WriteOutcome;

    std::optional<Archive> read();
    // read() with the inbox's items, read again from the file where the archive kept them aside.
    std::optional<Archive> readWithItems();
    Archive readOrStart();
    // readOrStart() once every write asked for has ended (an operation that reports its own write).
    Archive settledOrStart();
    // Writes the archive and waits for it (and every write before it); throws when it failed.
    void write(Archive& archive);
    // Makes the archive what the inbox is and asks for its write.
    std::shared_ptr<WriteOutcome> post(Archive archive, bool background);
    // On the owner's thread once a write has ended.
    void settle(const WriteOutcome& outcome, bool background, quint64 generation);
    std::optional<Items> undoReconciliation(const QString& receiptKey, const QString& kind, const Items& current,
                                            const QSet<QString>& removing);

    const QString storePath_;
    std::unique_ptr<Cache> cache_;
    quint64 inboxWritesAsked_ = 0;
    // Last: it goes first, and its writes use the cache's encoder.
    OrderedWriter writer_;
};

} // namespace vesk
