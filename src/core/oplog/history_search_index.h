#pragma once

#include "core/agentdb/agent_database.h"
#include "core/oplog/history_recognition_document.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

enum class HistorySource { conversation, recognition };

QString toRaw(HistorySource source);

struct HistorySearchRequest {
    struct TurnExclusion {
        QUuid sessionID;
        qint64 fromTurn = 0; // messages of the session from this turn on are not searched

        bool operator==(const TurnExclusion&) const = default;
    };

    QString query;
    QSet<HistorySource> sources;
    qint64 limit = 10; // clamped to 1...20
    std::optional<TurnExclusion> excluding;
};

struct HistorySearchHit {
    HistorySource source = HistorySource::conversation;
    QString text;       // the excerpt
    bool truncated = false;
    QDateTime occurredAt;
    QString origin;      // "对话「title」· 你", "识别记录 · title"
    QString containerID; // conversation session id or recognition session key
    QString recordID;    // message id or record key
    std::optional<QString> role; // conversation hits only: "user" or the stored role, "vesk" without one

    bool operator==(const HistorySearchHit&) const = default;
};

// Full-text search over the stored chat messages and the screen-recognition records, in the agent
// database. With FTS5 and its trigram tokenizer installed, terms of three or more code points go
// through the index and shorter ones are scanned in the same statement; without them every term is
// a LIKE scan. Every value from a query is bound, never pasted into a statement. Immutable after
// construction; any thread (each call takes the database's lock for its own statements).
class HistorySearchIndex {
public:
    enum class Mode { trigram, like };

    static constexpr int maxTerms = 6;
    static constexpr int maxTermLength = 100; // characters (grapheme clusters)
    static constexpr int maxLimit = 20;
    static constexpr int excerptLength = 600; // characters; the first match sits 200 into it

    struct Result {
        QList<HistorySearchHit> hits; // newest first
        bool hasMore = false;
        Mode mode = Mode::like;
        QStringList terms;

        bool operator==(const Result&) const = default;
    };

    struct Excerpt {
        QString text;
        bool truncated = false;
    };

    // Installs the full-text tables and triggers (harmless when present); a failure leaves nothing
    // half made, logs why, and the index answers by scans. `forceLikeOnly` skips the database.
    explicit HistorySearchIndex(std::shared_ptr<AgentDatabase> database, bool forceLikeOnly = false);

    Mode mode() const { return mode_; }

    // Replaces every record of the session in one transaction; an empty list removes the session.
    // AgentDatabaseError on failure, with nothing changed.
    void replaceRecognition(const QString& sessionKey, const QList<HistoryRecognitionDocument>& documents);
    void removeRecognition(const QString& sessionKey);
    // Session keys with at least one record; empty on any failure.
    QSet<QString> indexedRecognitionSessions();
    // Hands back the database connection's cached pages (after a back-fill's pass over every record).
    void releaseCache();
    // For a long run of sessions written one after another (a first start's back-fill of the whole
    // history): the full-text index's segments are left unmerged while they are written, and
    // merged once afterwards by mergeHeldRecognition(). The hold is stored with the index, so a
    // run cut short keeps it until a later run merges. No-ops without the full-text index.
    // AgentDatabaseError on failure.
    void holdRecognitionMerges();
    // Where a hold is in place (this run's or one cut short): merges what it left, a bounded step
    // per transaction so that no other caller waits long, then sets merging back as it was. False
    // when `stopped` said so between two steps; the hold then stays.
    bool mergeHeldRecognition(const std::function<bool()>& stopped = {});
    // The same steps with the hold kept: for a run that writes more sessions than a held index
    // should gather, after every `sessionsPerHeldMerge` of them. Each session's commit writes a
    // segment, and a level that reaches the crisis count is merged whole in one transaction,
    // which over years of sessions holds the database for seconds.
    bool mergeRecognitionSegments(const std::function<bool()>& stopped = {});
    static constexpr int sessionsPerHeldMerge = 1000;

    // An AND of all terms over the requested sources. AgentDatabaseError only when a plain scan
    // fails; a failing index query is retried as a scan.
    Result search(const HistorySearchRequest& request);

    // Pieces split at white space, deduplicated ignoring case (first spelling kept), each cut to
    // 100 characters, at most 6.
    static QStringList terms(const QString& query);
    static Excerpt excerpt(const QString& text, const QStringList& terms);
    static QString sqliteVersion();

private:
    QList<HistorySearchHit> query(HistorySource source, const QStringList& terms, bool useIndex, qint64 rows,
                                  const std::optional<HistorySearchRequest::TurnExclusion>& excluding);

    std::shared_ptr<AgentDatabase> database_;
    Mode mode_ = Mode::like;
};

} // namespace vesk
