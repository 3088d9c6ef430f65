#pragma once

#include "core/base/clock.h"
#include "core/base/ordered_writer.h"
#include "core/execution/agent_execution_run.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vesk {

class TaskMergeLedger;

// A run file could not be written, or a run id was refused as a file name.
class AgentExecutionStoreError : public std::runtime_error {
public:
    enum class Kind {
        invalidRunID,    // not the canonical upper-case UUID text
        duplicateRunID,  // a run (or a run file) with that id already exists
        writeFailed,     // the file (or the export) was not written; `what()` says why
    };
    AgentExecutionStoreError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString())
        , kind(kind)
    {
    }
    Kind kind;
};

// A run update that needs a run or a result it did not get. Carries no text of its own.
class AgentExecutionFeedbackError : public std::exception {
public:
    enum class Kind { runNotFound, emptyResult };
    explicit AgentExecutionFeedbackError(Kind kind)
        : kind(kind)
    {
    }
    const char* what() const noexcept override
    {
        return kind == Kind::runNotFound ? "no execution run with that id" : "the result has no final response";
    }
    bool operator==(const AgentExecutionFeedbackError& other) const { return kind == other.kind; }
    Kind kind;
};

// Owns every execution run: one list in memory (newest `updatedAt` first after loading, new runs
// in front, never re-sorted) and one file "<id>.json" per run in its folder, written whole and
// atomically (sorted keys, indented, whole-second ISO-8601 UTC dates, file 0600, folder 0700).
//
// Main thread only; the callbacks run synchronously on it, after the file and the list hold the new
// state, and may call the store again. Evidence, which a streaming tool sends many times a second,
// is written off the main thread: the list holds it at once and the file a moment later, a newer
// state of the run replacing one still waiting to be written. Every other write of a run, a
// removal and the destructor first wait for those writes, so that no older state of a file ever
// lands after a newer one and nothing asked for is lost at quit. A run id is the canonical upper-case UUID text: ids are file
// names, so anything else is refused (create) or ignored (lookups, removal, loading).
//
// Errors: a refused status move throws AgentExecutionTransitionError; create, transition,
// bindSubmission, applyRecoveredResult and exportRuns throw AgentExecutionStoreError when their
// file was not written (nothing changes then). The other updates change the list first and log a
// failed write; memory and disk then differ until that run's next successful write.
class AgentExecutionStore : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const AgentExecutionRun&, AgentExecutionEvidenceSource)>;

    static inline const QString folderName = QStringLiteral("execution-runs");
    static inline const QString exportFileName = QStringLiteral("vesk-execution-history.json");

    // Creates the folder (and its parents) and loads every readable run file of it. A file that
    // cannot be read or decoded, or whose run id is not canonical, is skipped, logged and left on
    // disk. `ledger` resolves merged task ids for runs(taskID); null means TaskMergeLedger::shared().
    explicit AgentExecutionStore(QString directory, Clock& clock = systemClock(),
                                 std::shared_ptr<TaskMergeLedger> ledger = {}, QObject* parent = nullptr);
    ~AgentExecutionStore() override;

    const QList<AgentExecutionRun>& runs() const { return runs_; }
    const QString& storageDirectory() const { return directory_; }
    // The first run in list order with exactly this id.
    std::optional<AgentExecutionRun> run(const QString& id) const;

    // Called after a successful move onto a settled status, and by applyRecoveredResult.
    Callback onRunSettled;
    // Called after every successful move (after onRunSettled), by markCompleted and by
    // applyRecoveredResult when the status changed.
    Callback onStatusChanged;

    // True for exactly the canonical form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in upper-case hex.
    static bool isValidRunID(const QString& id);

    // A new run in awaitingConfirmation, written to disk, then put in front of the list; no
    // callback. `runID` is the id the caller chose beforehand (absent: a new one). Throws
    // AgentExecutionStoreError for an id that is not canonical or already used, and when the file
    // was not written, so that no prompt is handed off for a run that is not on disk.
    // `acknowledgements` are the high-risk action ids the user ticked for this hand-off (sorted on
    // the record; absent when nobody was asked).
    AgentExecutionRun create(const QString& taskID, const std::optional<QString>& runID, AgentTarget target,
                             const std::optional<QString>& sessionID, const std::optional<QString>& veskSessionID,
                             const AgentExecutionPackage& package, const QDateTime& now,
                             const std::optional<QStringList>& acknowledgements = std::nullopt);

    // Masks the note, moves the run, writes its file, replaces it in the list, then calls
    // onRunSettled (settled statuses only) and onStatusChanged. An unknown id does nothing.
    void transition(const QString& id, AgentExecutionStatus to, AgentExecutionEvidenceSource source,
                    const std::optional<QString>& note, const std::optional<AgentDispatchStage>& stage,
                    const std::optional<QString>& code, const QDateTime& at);

    // Updates that change the run in the list, then write it; no status change, no callback; an
    // unknown id does nothing.
    void recordFailure(const QString& id, AgentDispatchStage stage, const QString& code, const QDateTime& at);
    // updatedAt becomes the current time of the store's clock.
    void markSubmitPhase(const QString& id, AgentSubmitPhase phase);
    // Records the high-risk action ids the user ticked before the hand-off (sorted, without
    // repeats), writing first: throws AgentExecutionStoreError when the file was not written, and
    // then the list is unchanged. An unknown id does nothing.
    void recordAcknowledgements(const QString& id, const QStringList& acknowledgements);
    // updatedAt stays.
    void setExternalSessionID(const QString& id, const QString& sessionID);
    // Written in the background (see above); a failed write is logged and kept in writeFailure().
    void recordEvidence(const QString& id, AgentExecutionEvidenceSource source, const QString& note,
                        const std::optional<AgentDispatchStage>& stage, const std::optional<QString>& code,
                        const QDateTime& at);
    // Stores result.redacted().
    void setResult(const QString& id, const AgentExecutionResult& result, const QDateTime& at);

    // Binds the run to the tool's session and submitted message (an absent message clears one bound
    // before); writes first, nothing when both are already bound. updatedAt stays; no callback.
    // Throws AgentExecutionFeedbackError(runNotFound) or AgentExecutionStoreError.
    void bindSubmission(const QString& id, const QString& sessionID, const std::optional<QString>& messageID);

    // Stores the user's verdict and adds the event or move its outcome calls for (source
    // userVerification, the masked note or the outcome's default note). No callback. True when the
    // reviewed run is on disk; false for an unknown id or a failed write (the list keeps the
    // review), so a caller learns from a verdict only once it is stored.
    bool review(const QString& id, AgentExecutionReviewOutcome outcome, const std::optional<QString>& note,
                const QDateTime& at);
    // Moves the run to verified (from completed or partially completed) or completed when the table
    // allows it, records an accepted review either way, then calls onStatusChanged. True when the
    // run moved; false when it is unknown or its status does not allow the move.
    bool markCompleted(const QString& id, const std::optional<QString>& note, const QDateTime& at);
    // Why the newest write of a run failed (the change stays in the list for this run only);
    // nothing once a later write succeeded. Lets a caller whose step returned false tell a full
    // disk from a refused move.
    const std::optional<QString>& writeFailure() const { return writeFailure_; }
    // Waits until the background writes asked for so far are on disk (and reported), for code that
    // reads the run files back.
    void waitForWrites();
    // The background writer itself, for tests that hold a write back.
    OrderedWriter& evidenceWriter() { return evidenceWriter_; }

    // Applies a result read back from the tool or pasted by the user: moves to `status` (or adds
    // evidence when already there), stores the masked result and the given message ids, writes
    // first. Silent when it would change nothing, so repeated polling stays quiet. Throws
    // AgentExecutionFeedbackError (runNotFound; emptyResult for a completed result without a final
    // response), AgentExecutionTransitionError or AgentExecutionStoreError.
    void applyRecoveredResult(const QString& id, const AgentExecutionResult& result, AgentExecutionStatus status,
                              const std::optional<QString>& sessionID, AgentExecutionEvidenceSource source,
                              const std::optional<QString>& submittedMessageID,
                              const std::optional<QString>& resultMessageID, const QString& note);

    // Removes every run with the id and its file (a missing file is fine). Nothing is sent to the tool.
    // When the file exists and cannot be deleted the run stays listed (it would come back at the
    // next start otherwise) and the reason is returned, for the user; nothing when it went.
    std::optional<QString> remove(const QString& id);
    // Removes the runs of the target (any when absent) created strictly before `before` (any when absent).
    void remove(const std::optional<AgentTarget>& target, const std::optional<QDateTime>& before);

    // The runs, in list order, matching every given criterion (task id exactly, no merge resolution).
    QList<AgentExecutionRun> filtered(const std::optional<QString>& taskID, const std::optional<AgentTarget>& target,
                                      const std::optional<AgentExecutionStatus>& status,
                                      const std::optional<QDateTime>& since) const;

    // Writes the runs as one JSON array in the run-file form, each result re-read from its final
    // answer. Throws AgentExecutionStoreError when the file was not written.
    static void exportRuns(const QList<AgentExecutionRun>& runs, const QString& path);

    // The runs of a task and of every task merged into it or it into, newest created first (equal
    // times: greater id first).
    QList<AgentExecutionRun> runs(const QString& taskID) const;

signals:
    // The list changed.
    void runsChanged();

private:
    qsizetype indexOf(const QString& id) const;
    QString filePath(const QString& id) const;
    void load();
    // Writes the run's file; false (logged) when it was not written.
    bool write(const AgentExecutionRun& run, QString* error) const;
    // Writes the run's file or throws AgentExecutionStoreError.
    void writeOrThrow(const AgentExecutionRun& run) const;
    // Writes the run's file; a failure is logged and otherwise dropped.
    void persist(const AgentExecutionRun& run) const;
    // Asks the background writer for the run's file as it stands now.
    void persistInBackground(const AgentExecutionRun& run);
    void replace(qsizetype index, const AgentExecutionRun& run);
    QString resolveTask(const QString& taskID) const;

    QString directory_;
    Clock& clock_;
    mutable std::optional<QString> writeFailure_;
    std::shared_ptr<TaskMergeLedger> ledger_;
    QList<AgentExecutionRun> runs_;
    // Mutable: a write on the main thread, const as it is for the list, waits for it first.
    mutable OrderedWriter evidenceWriter_;
};

} // namespace vesk
