#pragma once

#include "core/base/clock.h"
#include "core/base/staged_files.h"
#include "core/episodes/task_episode.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <stdexcept>

namespace vesk {

// An episode file could not be written, read or removed; what() says why.
class TaskEpisodeFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where episodes are kept. Failures throw (TaskEpisodeFileError, or DecodeError for a file that
// holds no readable episode).
class TaskEpisodeRepository {
public:
    virtual ~TaskEpisodeRepository() = default;
    virtual void save(const TaskEpisode& episode) = 0;
    // Saves each episode as save() does; the ids of those not saved, with why. By default one
    // save() after the other.
    virtual QHash<QString, QString> saveAll(const QList<TaskEpisode>& episodes);
    // Saves the episodes as saveAll() does, but may hold their writes back until commitStaged(),
    // so that many slices of an import reach the disk together; meanwhile episode() reads what
    // was staged, and a save() or remove() of a staged episode replaces it. By default saveAll().
    virtual QHash<QString, QString> stageAll(const QList<TaskEpisode>& episodes) { return saveAll(episodes); }
    // Writes what stageAll() held back; the ids of those not saved, with why.
    virtual QHash<QString, QString> commitStaged() { return {}; }
    // Nothing when the task has no episode.
    virtual std::optional<TaskEpisode> episode(const QString& taskID) = 0;
    // Succeeds when there is nothing to remove.
    virtual void remove(const QString& taskID) = 0;
};

// One file per episode in `directory`: "episode-" + the task id's UTF-8 in URL-safe base64 without
// padding + ".json" (the id exactly as given), pretty-printed with sorted keys, replaced
// atomically. No cache: every call goes to the disk, except that episodes staged and not yet
// committed are read from what was staged. The folder is made by the first save; cloud sync reads
// every ".json" of it as an episode. Any one thread at a time (blocking file work); the loop's
// lock serialises its callers. The destructor commits what is still staged.
class JSONTaskEpisodeRepository final : public TaskEpisodeRepository {
public:
    static inline const QString folderName = QStringLiteral("task-memory");

    explicit JSONTaskEpisodeRepository(QString directory);
    ~JSONTaskEpisodeRepository() override;
    JSONTaskEpisodeRepository(const JSONTaskEpisodeRepository&) = delete;
    JSONTaskEpisodeRepository& operator=(const JSONTaskEpisodeRepository&) = delete;

    void save(const TaskEpisode& episode) override;
    // Every file replaced atomically, with one flush of the disk for all of them.
    QHash<QString, QString> saveAll(const QList<TaskEpisode>& episodes) override;
    // Each file written to a temporary beside it; commitStaged() flushes the disk once for every
    // temporary staged since the last commit and puts them in place. After a kill each file holds
    // its old or its new version, never a part of one.
    QHash<QString, QString> stageAll(const QList<TaskEpisode>& episodes) override;
    QHash<QString, QString> commitStaged() override;
    std::optional<TaskEpisode> episode(const QString& taskID) override;
    void remove(const QString& taskID) override;

    const QString& directory() const { return directory_; }
    static QString fileName(const QString& taskID);
    QString filePath(const QString& taskID) const;

private:
    struct Staged {
        StagedFiles::File file;
        QByteArray bytes; // what the temporary holds, for episode()
    };
    // Drops the staged version of `taskID`, its temporary removed.
    void discardStaged(const QString& taskID);

    QString directory_;
    QHash<QString, Staged> staged_; // by task id
};

// One historical fact about a task, for the import at start-up.
struct HistoricalTaskRecord {
    QString taskID;
    TaskEpisodeProvenance source;
    TaskEpisodeContext context;
    TaskEpisodeTask task;
    bool isUserConfirmed = false;
    std::optional<TaskEpisodeOutcome> outcome;
};

struct TaskHistoryImportReport {
    int imported = 0;  // new episodes saved
    int updated = 0;   // existing episodes changed and saved
    int skipped = 0;   // records that changed nothing, and records that failed to read or save

    bool operator==(const TaskHistoryImportReport&) const = default;
};

// What the application asks of task memory: an episode per proposed task, the user's
// confirmation, reads, deletion and the history import. Everything stored is sanitized first. No
// failure leaves it: each is logged ("[TaskMemory] …") and answered with nothing or false.
// Synchronous, on the caller's thread. Each operation reads and rewrites an episode file, so the
// operations take the loop's lock: the start-up import on a worker and a proposal on the main
// thread never lose each other's change to one episode.
class TaskEpisodeLoop {
public:
    // `repository` and `clock` must outlive the loop.
    explicit TaskEpisodeLoop(TaskEpisodeRepository& repository, Clock& clock = systemClock());

    // A new episode for a task that has none; a task that has one keeps it unchanged (returned).
    std::optional<TaskEpisode> recordProposal(const QString& taskID, const QStringList& sourceReferences,
                                              const TaskEpisodeContext& context, const TaskEpisodeTask& proposal,
                                              const QDateTime& at);
    // The confirmed task of an existing episode; a task never proposed gets nothing.
    std::optional<TaskEpisode> confirm(const QString& taskID, const TaskEpisodeTask& task, const QDateTime& at);
    std::optional<TaskEpisode> episode(const QString& taskID);
    bool remove(const QString& taskID);
    // Record by record, in order: a task without an episode gets one, an existing episode takes the
    // fact through the history merge. A record with an empty task id is passed over uncounted.
    // The episodes it changed are saved together at the end (saveAll); one that cannot be saved
    // counts its records as skipped. `failedTasks` (optional) receives the ids of the tasks whose
    // episode could not be read or saved. With `writes` held, the episodes are staged (stageAll)
    // for a later commitHistory(): every operation of the loop sees them meanwhile.
    enum class Writes { now, held };
    TaskHistoryImportReport importHistory(const QList<HistoricalTaskRecord>& records, QSet<QString>* failedTasks = nullptr,
                                          Writes writes = Writes::now);
    // Writes what imports with held writes staged; each episode not written is logged and its
    // task's id goes to `failedTasks` (optional). Returns how many were not written.
    int commitHistory(QSet<QString>* failedTasks = nullptr);

private:
    TaskEpisodeRepository& repository_;
    Clock& clock_;
    std::mutex mutex_;
};

} // namespace vesk
