#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace vesk {

// One mapping: `absorbedID` was folded into `primaryID` by the operation tagged `source`.
struct TaskMergeRecord {
    QString absorbedID;
    QString primaryID;
    QString source; // never interpreted; removeRecords matches it exactly
    std::optional<QString> originalTitle;
    std::optional<QString> originalDetail;
    QDateTime mergedAt;

    bool operator==(const TaskMergeRecord&) const = default;

    // Required: absorbedID, primaryID, source, mergedAt (ISO-8601). Throws DecodeError.
    static TaskMergeRecord fromJson(const QJsonObject& object);
    // mergedAt in whole seconds; absent optional fields are left out.
    QJsonObject toJson() const;
};

// The one process-wide record of which absorbed task identifier now belongs to which primary.
// Every lookup of a task by identifier goes through primaryID(). Kept in "task-merge-ledger.json"
// and written whole after every change; lookups never wait for the disk.
//
// Every member may be called from any thread: one lock guards the records, a second one keeps the
// file writes in the order their snapshots were taken (an older snapshot never replaces a newer
// one). A failed write (a full disk) leaves the file as it was, is logged and returned by the
// member that wrote, and stays in writeFailure() until a later write succeeds; the records in
// memory stay authoritative for the running process, and the next write stores them all.
//
// The file is read once, keeping its order. A record that cannot be decoded is skipped with a log
// line; a file that cannot be read or decoded as a whole (or that held a bad record) is moved
// aside before anything is written over it, and when it cannot be moved, nothing is written.
class TaskMergeLedger {
public:
    struct Policy {
        qsizetype maxRecords = 2000; // not negative
    };

    static inline const QString fileName = QStringLiteral("task-merge-ledger.json");

    // Loads the ledger file at `storePath` (missing: empty).
    explicit TaskMergeLedger(QString storePath);
    TaskMergeLedger(QString storePath, Policy policy);
    ~TaskMergeLedger();
    TaskMergeLedger(const TaskMergeLedger&) = delete;
    TaskMergeLedger& operator=(const TaskMergeLedger&) = delete;

    // The process-wide ledger. The application state hub installs it with setShared(); until then
    // one on "task-merge-ledger.json" in the application-data folder is made on first use. Tests
    // install their own. Callers keep the returned pointer for the length of their call.
    static std::shared_ptr<TaskMergeLedger> shared();
    static void setShared(std::shared_ptr<TaskMergeLedger> ledger);

    const Policy& policy() const { return policy_; }
    const QString& storePath() const { return storePath_; }

    // The identifier `id` resolves to through the chain of newest records (itself when nothing
    // absorbed it). A chain that comes back to `id` stops before it; other cycles stop after
    // one step more than there are records. An empty id is returned without taking the lock.
    QString primaryID(const QString& id) const;

    // The resolution of primaryID() as the records stood when resolver() was called, for resolving
    // many identifiers in one pass without taking the lock for each. Cheap to take and to copy; any
    // thread; it does not follow later changes of the ledger.
    class Resolver {
    public:
        QString primaryID(const QString& id) const;

    private:
        friend class TaskMergeLedger;
        QHash<QString, QString> newest_;
        qsizetype steps_ = 1;
    };
    Resolver resolver() const;

    // Records the mapping and writes the file. Nothing at all for an empty id on either side or
    // for absorbedID == primaryID; no second record when the newest record of absorbedID already
    // points at primaryID (the file is written all the same). Past maxRecords the oldest go.
    // Why the file could not be written; nothing when it was (or nothing was to be recorded).
    std::optional<QString> record(const QString& absorbedID, const QString& primaryID, const QString& source,
                                  const std::optional<QString>& originalTitle,
                                  const std::optional<QString>& originalDetail, const QDateTime& at);
    // Removes every record tagged exactly `source` and writes the file (also when none matched);
    // why the file could not be written.
    std::optional<QString> removeRecords(const QString& source);
    // The rule of record() for each mapping in order (its own mergedAt as the time), then one
    // write, and only when a record was added: a repair that finds everything in place costs no
    // write. True when something was added.
    bool recordAll(const QList<TaskMergeRecord>& mappings);
    // removeRecords() that writes only when a record went; the number removed.
    qsizetype removeRecordsIfAny(const QString& source);

    // Every record (oldest first) whose absorbed identifier resolves to the same primary as `id`.
    QList<TaskMergeRecord> history(const QString& id) const;
    QList<TaskMergeRecord> absorbedHistory(const QString& id) const { return history(id); }
    qsizetype recordCount() const;
    QList<TaskMergeRecord> records() const;
    // Why the last write failed, while the file lacks records held in memory; nothing otherwise.
    std::optional<QString> writeFailure() const;

    // The snapshot's item for the reference, or for its primary when the referenced task was
    // absorbed, or nothing. Works with any snapshot that answers `item(reference)` with an optional
    // and any reference with a `source` and an `id` (the work-context snapshot and its references).
    template <class Snapshot, class Reference>
    auto snapshotItem(const Reference& reference, const Snapshot& snapshot) const -> decltype(snapshot.item(reference))
    {
        if (auto item = snapshot.item(reference))
            return item;
        const QString resolved = primaryID(reference.id);
        if (resolved == reference.id)
            return {};
        Reference primary = reference;
        primary.id = resolved;
        return snapshot.item(primary);
    }

private:
    QString resolveLocked(const QString& id) const;
    // newest_ built again from records_, after records went from anywhere but the end.
    void reindexLocked();
    void load();
    std::optional<QString> persist();

    const QString storePath_;
    const Policy policy_;
    mutable std::mutex lock_; // guards records_
    QList<TaskMergeRecord> records_;
    // Each absorbed identifier's newest record's primary; follows records_, so a resolution costs
    // one look-up per step of its chain rather than a pass over the records.
    QHash<QString, QString> newest_;
    mutable std::mutex writeLock_; // held across taking a snapshot and writing it; guards writable_
    bool writable_ = true; // false when an unreadable file could not be moved aside
    std::optional<QString> writeFailure_; // guarded by writeLock_
};

} // namespace vesk
