#pragma once

#include "core/base/ordered_writer.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesk {

// The file "cloud-sync-state.json": for every account user that synced on this installation, the
// ids of the observations the service accepted and the end of the last successful sync.
// {"schemaVersion": 2 (an existing file's value is kept), "observationIDsByUser": {user: [ids]},
// "lastSyncAtByUser": {user: whole-second ISO-8601}}; compact. Entries of other users are never
// removed. The owner's thread; the file is written on a writer thread, in order, and a read first
// waits for the writes asked for.
class CloudSyncStateFile {
public:
    static inline const QString fileName = QStringLiteral("cloud-sync-state.json");
    static constexpr qint64 currentSchemaVersion = 2;

    struct State {
        qint64 schemaVersion = currentSchemaVersion;
        QHash<QString, QStringList> observationIDsByUser;
        QHash<QString, QDateTime> lastSyncAtByUser;
    };

    // What one user's record reads as.
    struct UserRecord {
        QSet<QString> observationIDs;
        qsizetype observationCount = 0;  // the ids as listed in the file
        std::optional<QDateTime> lastSyncAt;
    };
    enum class ReadStatus { unreadable, undecodable, ok };

    explicit CloudSyncStateFile(QString path);

    const QString& path() const { return path_; }

    // The user's record. unreadable: no file, or it cannot be opened (the caller changes nothing);
    // undecodable: the caller resets the user's record.
    ReadStatus read(const QString& userID, UserRecord* record);

    // Sets the user's ids and last-sync time (removing the member when absent) and replaces the
    // file atomically, keeping every other user's entries. A file that exists but cannot be read or
    // decoded is first kept aside ("<name>.corrupt-<time>") so that the records in it are not lost;
    // when that fails nothing is written (false). The write itself runs on the writer's thread: true
    // means asked for, not written. A failed write (a full disk) leaves the file as it was, is logged,
    // handed to onWriteFailed on this object's thread and kept in writeFailure() until a later write
    // succeeds; the next save then reads the file again and writes the whole set. `added`: the ids
    // put into the set since this user's last save, when the caller knows them (a sync run's
    // batch); the file is then written without encoding the others again.
    bool save(const QString& userID, const QSet<QString>& observationIDs, const std::optional<QDateTime>& lastSyncAt,
              const QStringList& added = {});

    // Waits for every write asked for (tests, and before the owner reads or removes the file).
    void flush();

    // Why the newest write failed; nothing once a write succeeded (or none failed).
    const std::optional<QString>& writeFailure() const { return writeFailure_; }
    // Called with the failure of the newest write asked for, once it has ended; set once by the owner.
    std::function<void(const QString& error)> onWriteFailed;

    static std::optional<State> decode(const QByteArray& bytes);
    static QByteArray encode(const State& state);

private:
    // A user's listed ids, as a set and as JSON strings, comma-separated.
    struct Encoded {
        QSet<QString> ids;
        QByteArray text;
    };
    static QByteArray encodedIDs(const QStringList& ids);
    static void appendEncodedIDs(QByteArray& out, const QStringList& ids);
    // The file's text in order; a user's ids come from `encoded` when it holds them.
    static QList<QByteArray> encodeParts(const State& state, const QHash<QString, Encoded>& encoded);

    QString path_;
    // The state as last written, with the file's stamp then: a save while the file is as this
    // process left it skips reading it back, so a backlog costs one write per batch.
    struct Written {
        State state;
        QHash<QString, Encoded> encodedIDs;
        qint64 size = -1;
        QDateTime modified;
    };
    std::optional<Written> written_;
    struct WriteOutcome {
        bool ok = false;
        QString error;
        qint64 size = -1;
        QDateTime modified;
    };
    void finishWrite(quint64 generation, const WriteOutcome& outcome);
    quint64 writesAsked_ = 0;
    std::optional<QString> writeFailure_;
    OrderedWriter writer_;
};

} // namespace vesk
