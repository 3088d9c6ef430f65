#pragma once

#include "core/base/clock.h"
#include "core/base/worker_pool.h"
#include "core/episodes/software_knowledge.h"
#include "core/episodes/software_knowledge_shelf.h"
#include "core/segmentation/frame_analysis.h"

#include <QDateTime>
#include <QFile>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace vesk {

// The learning rules of the software knowledge over profiles in memory, without any file: which
// frame analyses count, how an observation is built and where it goes. A value; any thread, one
// owner at a time.
class SoftwareKnowledgeCatalog {
public:
    // Compared with the normalised application name: the assistant itself and unknown applications.
    static const QStringList ignoredApps;
    static constexpr qint64 minimumConfidence = 60;
    static constexpr qsizetype maxWindowTitleCharacters = 180;
    static constexpr qsizetype maxEvidence = 6;
    static constexpr qsizetype maxContacts = 8;

    // Lower-cased, without white space and punctuation (letters, digits and symbols stay):
    // "Google Chrome", "google-chrome" and "Google_Chrome" all give "googlechrome".
    static QString normalized(const QString& text);
    // Without line-break characters (a CR LF pair goes whole), cut to 180 user-perceived characters;
    // nothing trimmed.
    static QString cleanWindowTitle(const QString& title);
    // The observation a frame analysis gives, or nothing when it does not count (no application
    // name, an ignored application, confidence below 60, an idle frame).
    static std::optional<SoftwareCapabilityObservation> observation(const FrameAnalysis& frame, const QString& sessionID);

    // Replaces everything with profiles read from the catalog file (kept in file order).
    void reset(QList<SoftwareCapabilityProfile> profiles);
    // Adds the frame's observation unless it does not count or its id is known already; true when
    // something was added. The profile's observations are kept newest first from then on.
    bool record(const FrameAnalysis& frame, const QString& sessionID);
    // Adds an observation built by observation() unless its id is known already.
    bool add(SoftwareCapabilityObservation observation);
    bool knows(const QString& observationID) const { return knownIDs_.contains(observationID); }
    // Many records in a row (the back-fill): observations are appended, and endBatch() puts each
    // profile they went to in order once, the order that recording them one by one gives.
    void beginBatch() { batching_ = true; }
    void endBatch();

    const QList<SoftwareCapabilityProfile>& profiles() const { return profiles_; }
    qsizetype observationCount() const { return observationCount_; }
    // The latest `updatedAt` of all profiles.
    std::optional<QDateTime> lastUpdatedAt() const;

private:
    QList<SoftwareCapabilityProfile> profiles_;
    QList<bool> ordered_;               // per profile: observations newest first, no repeated id
    QHash<QString, qsizetype> index_;   // profile id -> its first profile
    QSet<QString> knownIDs_;
    qsizetype observationCount_ = 0;
    bool batching_ = false;
    QSet<qsizetype> batched_;  // profiles appended to since beginBatch()
};

// The per-application capability profiles, learned from every live frame analysis and, at each
// launch, from the stored session analyses; kept in "software-knowledge/catalog.json". The catalog
// only grows.
//
// Main thread. The catalog is large after months of use (one observation per accepted frame), so
// it is never held whole, and nothing heavy runs on the main thread:
// - the observations stay in the files (SoftwareKnowledgeShelf): memory holds the profiles' own
//   fields and where each observation stands, and observations are read from the file when asked
//   for (profiles(), observations()); what was learned since the last write is held in memory and
//   moved to the spool beside the catalog before the next write;
// - construction starts the load and the back-fill on the store's own thread pool: the catalog's
//   index is read (the catalog itself only when no index names it as it is); `profiles` is empty
//   until `loaded()`, and frames recorded meanwhile are applied, in order, when the load is in
//   place. The back-fill reads only analysis files that are new or changed since the last
//   back-fill written with the catalog (their size and time are kept beside the catalog in
//   "backfilled-analyses.json"); a catalog that is missing or did not read whole is rebuilt from
//   every file, what it learns moved to the spool as it goes;
// - writes are coalesced: a change asks for a write, which puts the catalog together from the kept
//   texts and replaces the file on the pool, at most one at a time and at least `writeSpacing`
//   after the previous one; what changed meanwhile goes into the next write;
// - each observation added after construction is also appended, as one line, to the change log
//   ("changes-<n>.log"), so a kill at any point loses nothing the kernel was handed. A catalog
//   write covers the logs up to the one in use when it started; once on disk, they are removed.
//   The next launch adds the logs still there after reading the catalog (and the next write folds
//   them in). The catalog file keeps its format: a reader that knows no log reads it whole.
// - the destructor writes nothing while the logs hold everything: a catalog write under way is
//   stopped (the old file and the logs stay), and the launch still reading gives up. When an
//   append failed (a full disk) and no catalog write has taken what it could not log, the
//   destructor writes the catalog (or, before the load is in place or when that fails, appends
//   what was not logged to a new change log), so that a quit once there is room again loses
//   nothing. A failed append is cut back to the log's last whole line, and the next one goes to a
//   new log, so that it never continues a torn line.
// A catalog that cannot be read whole is set aside ("catalog.json.corrupt-<time>") before the first
// write, so profiles that did not decode are never overwritten; profiles that did are kept.
class SoftwareKnowledgeStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int observationCount READ observationCountValue NOTIFY observationCountChanged)
    Q_PROPERTY(QDateTime lastUpdatedAt READ lastUpdatedAtValue NOTIFY lastUpdatedAtChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY loaded)

public:
    static inline const QString backfillIndexName = QStringLiteral("backfilled-analyses.json");
    static QString changeLogName(qint64 number);
    static constexpr std::chrono::milliseconds writeSpacing{30000};

    // `dataDirectory` is the application-data folder; the store creates "software-knowledge" in it
    // and reads its "analysis" folder.
    explicit SoftwareKnowledgeStore(QString dataDirectory, Clock& clock = systemClock(), QObject* parent = nullptr);
    ~SoftwareKnowledgeStore() override;

    bool isLoaded() const { return loaded_; }
    // New applications at the end; after the load, the file order. Each profile with its newest
    // `newestEach` observations (every one when negative), read from the files now: a reader that
    // needs only the latest asks for those.
    QList<SoftwareCapabilityProfile> profiles(qsizetype newestEach = -1) const;
    // The observations of every profile, profile by profile.
    QList<SoftwareCapabilityObservation> allObservations() const;
    // Every observation's id, profile by profile; nothing read from the files.
    QStringList observationIDs() const;
    // The observations with these ids, profile by profile, newest first.
    QList<SoftwareCapabilityObservation> observations(const QSet<QString>& ids) const;
    qsizetype observationCount() const { return observationCount_; }
    int observationCountValue() const { return int(observationCount_); }
    const std::optional<QDateTime>& lastUpdatedAt() const { return lastUpdatedAt_; }
    QDateTime lastUpdatedAtValue() const { return lastUpdatedAt_.value_or(QDateTime()); }
    QString filePath() const;

    // What record() did with a frame: nothing (it does not count, or is known), added and in the
    // change log, or added but only in memory because the change log could not take it (a full
    // disk): then it goes into the next catalog write, at the latest when the store ends.
    enum class Recorded { ignored, logged, unlogged };
    // Learns from one frame analysis of a recording; with `persistAfter` a write of the catalog is
    // asked for when something was added.
    Recorded record(const FrameAnalysis& frame, const QString& sessionID, bool persistAfter);

    // What the launch does off the main thread: the catalog read and the back-fill. Any thread.
    struct FileStamp {
        qint64 size = -1;
        qint64 modifiedMSecs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct Launch {
        SoftwareKnowledgeShelf shelf;
        SoftwareKnowledgeCatalog learned;      // what the shelf does not hold yet
        QHash<QString, FileStamp> backfilled;  // analysis file name -> what was read of it
        bool catalogChanged = false;           // the back-fill added, or the file lost profiles
        bool indexChanged = false;             // the back-fill index
        bool catalogIndexChanged = false;      // the catalog was read without its index
    };
    // `logsBefore`: the change logs numbered below it are added; a `stop` that turns true ends the
    // back-fill early (what it gives is then not complete).
    static Launch launch(const QString& folder, const QString& analysisFolder, qint64 logsBefore = 0,
                         const std::atomic<bool>* stop = nullptr);
    // The numbers of the change logs in `folder`, lowest first.
    static QList<qint64> changeLogs(const QString& folder);

signals:
    void loaded();
    // Every change of the list.
    void profilesChanged();
    void observationCountChanged();
    void lastUpdatedAtChanged();
    // A background write ended (`ok` when the catalog file holds what was handed to it).
    void written(bool ok);

private:
    struct WriteJob {
        QString folder;
        std::optional<SoftwareKnowledgeShelf::Snapshot> catalog;       // nothing: the catalog is up to date
        std::optional<SoftwareKnowledgeShelf::Snapshot> catalogIndex;  // the catalog's index alone
        std::optional<QHash<QString, FileStamp>> backfilled;           // nothing: unchanged
        qint64 logsThrough = -1;  // with the catalog: the change logs it holds, removed once written
        std::shared_ptr<std::atomic<bool>> stop;
    };
    struct Written {
        bool ok = false;
        std::optional<QList<QList<SoftwareKnowledgeShelf::Place>>> places; // with a catalog written
    };
    static Written runWrite(const WriteJob& job);
    bool knows(const QString& id) const { return shelf_.knows(id) || catalog_.knows(id); }
    // False when the log did not take it (it is then kept in unlogged_).
    bool appendChange(const SoftwareCapabilityObservation& observation);
    // At the end: what the logs do not hold goes into the catalog, else into a new log.
    void writeUnlogged();

    void install(Launch launch);
    void updateStatistics();
    void requestWrite();
    WriteJob takeWriteJob();
    void startWrite();
    QCoro::Task<void> writeAfter(std::chrono::milliseconds delay, std::stop_token stop);

    QString folder_;
    QString analysisFolder_;
    Clock& clock_;
    SoftwareKnowledgeShelf shelf_;
    SoftwareKnowledgeCatalog catalog_; // learned since the last move to the shelf
    QHash<QString, FileStamp> backfilled_;
    bool loaded_ = false;
    struct Waiting {
        SoftwareCapabilityObservation observation;
        bool persistAfter = false;
    };
    QList<Waiting> waiting_;  // recorded before the load was in place
    qsizetype observationCount_ = 0;
    std::optional<QDateTime> lastUpdatedAt_;

    bool catalogUnwritten_ = false;  // memory holds observations the file does not
    bool indexUnwritten_ = false;
    bool catalogIndexUnwritten_ = false;
    bool writeWanted_ = false;       // a write was asked for and has not started
    bool writeInFlight_ = false;
    std::optional<std::stop_source> writeDelay_;
    MonotonicTime nextWriteAt_{0};

    qint64 logNumber_ = 0;        // the change log appended to; those below it were there at start
    bool logFailed_ = false;      // the last append failed
    // Observations the change logs do not hold, which no catalog write has taken yet; those taken
    // by the write under way (back in the first list when it fails).
    QList<SoftwareCapabilityObservation> unlogged_;
    QList<SoftwareCapabilityObservation> unloggedInWrite_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);

    QFutureWatcher<Launch>* launchWatcher_ = nullptr;
    WorkerPool pool_;
};

} // namespace vesk
