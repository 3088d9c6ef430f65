#include "core/oplog/history_search_index.h"

#include "core/base/log.h"
#include "core/base/text_units.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

namespace vesk {

namespace {

const QString searchLogTag = QStringLiteral("HistorySearch");

// While merges are held: segments a level may gather before FTS5 merges them all at once (more
// than the sessions a run writes between two of its merges, so only a backstop, and fewer than
// the 2,000 segments FTS5 allows an index), and how many one merge takes in (FTS5's most).
constexpr int heldCrisisMerge = 1500;
static_assert(HistorySearchIndex::sessionsPerHeldMerge < heldCrisisMerge && heldCrisisMerge < 2000);
constexpr int heldUserMerge = 16;
// Pages one merge step writes: over a year's index a step holds the database for 150-200 ms.
// Smaller steps hold it for less but, each starting its merge anew, write the index more often
// (256 pages: half as much again).
constexpr int mergeStepPages = 1000;

const char* const conversationIndexSQL =
    "CREATE VIRTUAL TABLE conversation_messages_fts USING fts5(text, content='conversation_messages', "
    "content_rowid='seq', tokenize='trigram');"
    "INSERT INTO conversation_messages_fts(conversation_messages_fts) VALUES ('rebuild');";

const char* const recognitionIndexSQL =
    "CREATE VIRTUAL TABLE recognition_records_fts USING fts5(title, text, content='recognition_records', "
    "content_rowid='id', tokenize='trigram');"
    "INSERT INTO recognition_records_fts(recognition_records_fts) VALUES ('rebuild');";

const char* const triggerSQL =
    "CREATE TRIGGER IF NOT EXISTS conversation_messages_fts_ai AFTER INSERT ON conversation_messages BEGIN "
    "INSERT INTO conversation_messages_fts(rowid, text) VALUES (new.seq, new.text); END;"
    "CREATE TRIGGER IF NOT EXISTS conversation_messages_fts_ad AFTER DELETE ON conversation_messages BEGIN "
    "INSERT INTO conversation_messages_fts(conversation_messages_fts, rowid, text) VALUES ('delete', old.seq, old.text); END;"
    "CREATE TRIGGER IF NOT EXISTS conversation_messages_fts_au AFTER UPDATE OF text ON conversation_messages BEGIN "
    "INSERT INTO conversation_messages_fts(conversation_messages_fts, rowid, text) VALUES ('delete', old.seq, old.text); "
    "INSERT INTO conversation_messages_fts(rowid, text) VALUES (new.seq, new.text); END;"
    "CREATE TRIGGER IF NOT EXISTS recognition_records_fts_ai AFTER INSERT ON recognition_records BEGIN "
    "INSERT INTO recognition_records_fts(rowid, title, text) VALUES (new.id, new.title, new.text); END;"
    "CREATE TRIGGER IF NOT EXISTS recognition_records_fts_ad AFTER DELETE ON recognition_records BEGIN "
    "INSERT INTO recognition_records_fts(recognition_records_fts, rowid, title, text) "
    "VALUES ('delete', old.id, old.title, old.text); END;"
    "CREATE TRIGGER IF NOT EXISTS recognition_records_fts_au AFTER UPDATE ON recognition_records BEGIN "
    "INSERT INTO recognition_records_fts(recognition_records_fts, rowid, title, text) "
    "VALUES ('delete', old.id, old.title, old.text); "
    "INSERT INTO recognition_records_fts(rowid, title, text) VALUES (new.id, new.title, new.text); END;";

bool installFullText(AgentDatabase& database)
{
    try {
        database.transaction([](AgentSQLSession& sql) {
            QSet<QString> present;
            for (const AgentSQLRow& row :
                 sql.query(QStringLiteral("SELECT name FROM sqlite_master WHERE name IN "
                                          "('conversation_messages_fts', 'recognition_records_fts')"))) {
                if (const auto name = row.string(QStringLiteral("name")))
                    present.insert(*name);
            }
            if (!present.contains(QStringLiteral("conversation_messages_fts")))
                sql.execute(QString::fromUtf8(conversationIndexSQL));
            if (!present.contains(QStringLiteral("recognition_records_fts")))
                sql.execute(QString::fromUtf8(recognitionIndexSQL));
            sql.execute(QString::fromUtf8(triggerSQL));
        });
        return true;
    } catch (const AgentDatabaseError& error) {
        logLine(searchLogTag, QStringLiteral("全文索引不可用，退回 LIKE 扫描：") + error.description());
        return false;
    }
}

qsizetype scalarCount(const QString& text)
{
    return text.toUcs4().size();
}

QString likePattern(QString term)
{
    term.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    term.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    term.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + term + QLatin1Char('%');
}

QString matchExpression(const QStringList& terms)
{
    QStringList quoted;
    for (QString term : terms)
        quoted.append(QLatin1Char('"') + term.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'));
    return quoted.join(QLatin1Char(' '));
}

} // namespace

QString toRaw(HistorySource source)
{
    return source == HistorySource::conversation ? QStringLiteral("conversation") : QStringLiteral("recognition");
}

HistorySearchIndex::HistorySearchIndex(std::shared_ptr<AgentDatabase> database, bool forceLikeOnly)
    : database_(std::move(database))
{
    if (!forceLikeOnly && installFullText(*database_))
        mode_ = Mode::trigram;
}

void HistorySearchIndex::replaceRecognition(const QString& sessionKey, const QList<HistoryRecognitionDocument>& documents)
{
    // FTS5 writes out the terms it holds whenever a statement's savepoint opens or closes, and every
    // statement that writes the records has one (the full-text trigger may fail half-way): an
    // insert per record wrote the index as a segment per record, which FTS5 then merged again and
    // again. So the records are first staged in a table of this connection's own that nothing
    // indexes (a one-row insert there opens no savepoint), then moved in one statement, in their
    // order and with the same conflict rule: the session's terms go out once, as one segment.
    database_->transaction([&](AgentSQLSession& sql) {
        sql.execute(QStringLiteral("DELETE FROM recognition_records WHERE session_key = ?"), {sessionKey});
        if (documents.isEmpty())
            return;
        sql.execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS recognition_records_staged("
                                   "record_key TEXT, kind TEXT, title TEXT, text TEXT, occurred_at REAL)"));
        for (const HistoryRecognitionDocument& d : documents)
            sql.execute(QStringLiteral("INSERT INTO temp.recognition_records_staged(record_key, kind, title, text, occurred_at) "
                                       "VALUES (?, ?, ?, ?, ?)"),
                        {d.recordKey, HistoryRecognitionDocument::toRaw(d.kind), d.title, d.text, AgentSQLValue::date(d.occurredAt)});
        // "WHERE true" tells the parser the conflict clause is not a join's ON.
        sql.execute(QStringLiteral("INSERT INTO recognition_records(session_key, record_key, kind, title, text, occurred_at) "
                                   "SELECT ?, record_key, kind, title, text, occurred_at FROM temp.recognition_records_staged "
                                   "WHERE true ORDER BY rowid ON CONFLICT(record_key) DO UPDATE SET "
                                   "session_key = excluded.session_key, kind = excluded.kind, title = excluded.title, "
                                   "text = excluded.text, occurred_at = excluded.occurred_at"),
                    {sessionKey});
        sql.execute(QStringLiteral("DELETE FROM temp.recognition_records_staged"));
    });
}

void HistorySearchIndex::holdRecognitionMerges()
{
    if (mode_ != Mode::trigram)
        return;
    // Every commit of a session writes its terms as one segment, and FTS5 merges a level's
    // segments as soon as a few gather: over a year of sessions that rewrote the whole index
    // four times or more. Held, the sessions' segments only pile up (the crisis merge too is
    // kept out of their way) until one pass merges them many at a time.
    database_->transaction([](AgentSQLSession& sql) {
        sql.execute(QStringLiteral("INSERT INTO recognition_records_fts(recognition_records_fts, rank) VALUES ('automerge', 0)"));
        sql.execute(QStringLiteral("INSERT INTO recognition_records_fts(recognition_records_fts, rank) VALUES ('crisismerge', %1)")
                        .arg(heldCrisisMerge));
        sql.execute(QStringLiteral("INSERT INTO recognition_records_fts(recognition_records_fts, rank) VALUES ('usermerge', %1)")
                        .arg(heldUserMerge));
    });
}

bool HistorySearchIndex::mergeHeldRecognition(const std::function<bool()>& stopped)
{
    if (mode_ != Mode::trigram)
        return true;
    const bool held = database_->read([](AgentSQLSession& sql) {
        const QList<AgentSQLRow> rows =
            sql.query(QStringLiteral("SELECT v FROM recognition_records_fts_config WHERE k = 'automerge'"));
        return !rows.isEmpty() && rows.first().at(0).type() == AgentSQLValue::Type::integer && rows.first().at(0).integerValue() == 0;
    });
    if (!held)
        return true; // nothing put off: the index merges as it goes
    if (!mergeRecognitionSegments(stopped))
        return false;
    // Back to FTS5's own defaults, through its commands so that every connection reads them again,
    // and then no setting of the pass is left in the file.
    database_->transaction([](AgentSQLSession& sql) {
        sql.execute(QStringLiteral("INSERT INTO recognition_records_fts(recognition_records_fts, rank) VALUES ('usermerge', 4)"));
        sql.execute(QStringLiteral("INSERT INTO recognition_records_fts(recognition_records_fts, rank) VALUES ('crisismerge', 16)"));
        sql.execute(QStringLiteral("INSERT INTO recognition_records_fts(recognition_records_fts, rank) VALUES ('automerge', 4)"));
        sql.execute(QStringLiteral("DELETE FROM recognition_records_fts_config WHERE k IN ('usermerge', 'crisismerge', 'automerge')"));
    });
    return true;
}

bool HistorySearchIndex::mergeRecognitionSegments(const std::function<bool()>& stopped)
{
    if (mode_ != Mode::trigram)
        return true;
    for (;;) {
        if (stopped && stopped())
            return false;
        // A merge that found nothing left to do changes fewer than two rows.
        const qint64 changed = database_->transaction([](AgentSQLSession& sql) {
            const qint64 before = sql.totalChanges();
            sql.execute(QStringLiteral("INSERT INTO recognition_records_fts(recognition_records_fts, rank) VALUES ('merge', %1)")
                            .arg(mergeStepPages));
            return sql.totalChanges() - before;
        });
        if (changed < 2)
            break;
        // The lock is no queue: without a pause the next step would take it again before a caller
        // waiting for it has woken.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void HistorySearchIndex::removeRecognition(const QString& sessionKey)
{
    database_->transaction([&](AgentSQLSession& sql) {
        sql.execute(QStringLiteral("DELETE FROM recognition_records WHERE session_key = ?"), {sessionKey});
    });
}

QSet<QString> HistorySearchIndex::indexedRecognitionSessions()
{
    try {
        return database_->read([](AgentSQLSession& sql) {
            QSet<QString> keys;
            for (const AgentSQLRow& row : sql.query(QStringLiteral("SELECT DISTINCT session_key FROM recognition_records"))) {
                if (const auto key = row.string(QStringLiteral("session_key")))
                    keys.insert(*key);
            }
            return keys;
        });
    } catch (const AgentDatabaseError&) {
        return {};
    }
}

void HistorySearchIndex::releaseCache()
{
    if (database_)
        database_->releaseCache();
}

QStringList HistorySearchIndex::terms(const QString& query)
{
    static const QRegularExpression separators(QStringLiteral("[\\s\\x{2028}\\x{2029}\\x{85}]+"));
    QStringList taken;
    QSet<QString> seen;
    for (const QString& piece : query.split(separators, Qt::SkipEmptyParts)) {
        const QString term = text::graphemeCount(piece) > maxTermLength ? text::graphemePrefix(piece, maxTermLength) : piece;
        const QString folded = term.toLower();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        taken.append(term);
        if (taken.size() == maxTerms)
            break;
    }
    return taken;
}

HistorySearchIndex::Excerpt HistorySearchIndex::excerpt(const QString& text, const QStringList& terms)
{
    // A character is never less than one code unit: a text this short is whole.
    if (text.size() <= excerptLength)
        return {text, false};
    // Where each character ends, in code units: a page's excerpts cut long texts, and a string per
    // character of each was most of a search that scans.
    std::vector<qsizetype> ends;
    {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype start = 0;
        for (qsizetype end = finder.toNextBoundary(); end >= 0; end = finder.toNextBoundary()) {
            if (end > start)
                ends.push_back(end);
            start = end;
        }
    }
    const auto count = qsizetype(ends.size());
    if (count <= excerptLength)
        return {text, false};
    qsizetype firstUnit = -1;
    for (const QString& term : terms) {
        const qsizetype at = text.indexOf(term, 0, Qt::CaseInsensitive);
        if (at >= 0 && (firstUnit < 0 || at < firstUnit))
            firstUnit = at;
    }
    // The character that holds the first matching code unit.
    qsizetype firstCharacter = -1;
    if (firstUnit >= 0) {
        const auto holding = std::upper_bound(ends.cbegin(), ends.cend(), firstUnit);
        if (holding != ends.cend())
            firstCharacter = holding - ends.cbegin();
    }
    const qsizetype wanted = firstCharacter >= 0 ? firstCharacter - 200 : -200;
    const qsizetype start = std::max<qsizetype>(0, std::min<qsizetype>(wanted, count - excerptLength));
    const qsizetype last = std::min<qsizetype>(start + excerptLength, count) - 1;
    const qsizetype from = start == 0 ? 0 : ends[size_t(start - 1)];
    QString window = text.mid(from, ends[size_t(last)] - from);
    if (start > 0)
        window.prepend(QChar(0x2026));
    if (start + excerptLength < count)
        window.append(QChar(0x2026));
    return {window, true};
}

QString HistorySearchIndex::sqliteVersion()
{
    return QString::fromLatin1(sqlite3_libversion());
}

namespace {

struct HistorySearchTables {
    const char* table;      // the stored rows
    const char* alias;
    const char* key;        // the rowid column (also the full-text rowid)
    const char* time;       // the column hits are ordered by, newest first
    const char* fullText;   // the full-text table over `table`
    const char* timeIndex;  // the index on `time`
};

const HistorySearchTables historySearchConversationTables{"conversation_messages", "m", "seq", "created_at", "conversation_messages_fts",
                                      "idx_conversation_messages_created"};
const HistorySearchTables historySearchRecognitionTables{"recognition_records", "r", "id", "occurred_at", "recognition_records_fts",
                                     "idx_recognition_records_time"};

// A matching row's place in the order of hits: newer first, then the later stored row first.
struct HistorySearchRanked {
    double time = 0;
    qint64 key = 0;

    bool before(const HistorySearchRanked& other) const { return time > other.time || (time == other.time && key > other.key); }
};

} // namespace

QList<HistorySearchHit> HistorySearchIndex::query(HistorySource source, const QStringList& terms, bool useIndex, qint64 rows,
                                                  const std::optional<HistorySearchRequest::TurnExclusion>& excluding)
{
    const bool conversation = source == HistorySource::conversation;
    const HistorySearchTables& tables = conversation ? historySearchConversationTables : historySearchRecognitionTables;
    QStringList indexTerms;
    QStringList scanTerms;
    for (const QString& term : terms)
        (useIndex && scalarCount(term) >= 3 ? indexTerms : scanTerms).append(term);

    // The conditions every hit meets besides the full-text match.
    QStringList conditions;
    QList<AgentSQLValue> values;
    for (const QString& term : scanTerms) {
        const QString pattern = likePattern(term);
        if (conversation) {
            conditions.append(QStringLiteral("(m.text LIKE ? ESCAPE '\\')"));
            values.append(pattern);
        } else {
            conditions.append(QStringLiteral("(r.title LIKE ? ESCAPE '\\' OR r.text LIKE ? ESCAPE '\\')"));
            values.append(pattern);
            values.append(pattern);
        }
    }
    if (conversation && excluding) {
        conditions.append(QStringLiteral("NOT (m.session_id = ? AND COALESCE(m.turn, -1) >= ?)"));
        values.append(AgentSQLValue::uuid(excluding->sessionID));
        values.append(excluding->fromTurn);
    }
    const QString columns = conversation
        ? QStringLiteral("SELECT m.seq AS key, m.id AS id, m.session_id AS container, m.role AS role, m.text AS text, "
                         "m.created_at AS at, s.title AS title FROM ")
        : QStringLiteral("SELECT r.id AS key, r.record_key AS id, r.session_key AS container, r.kind AS role, "
                         "r.text AS text, r.occurred_at AS at, r.title AS title FROM ");
    const QString joinSession = conversation ? QStringLiteral(" JOIN conversation_sessions s ON s.id = m.session_id") : QString();
    const QString table = QString::fromLatin1(tables.table) + QLatin1Char(' ') + QString::fromLatin1(tables.alias);
    const QString key = QString::fromLatin1(tables.alias) + QLatin1Char('.') + QString::fromLatin1(tables.key);
    const QString time = QString::fromLatin1(tables.alias) + QLatin1Char('.') + QString::fromLatin1(tables.time);

    return database_->read([&](AgentSQLSession& session) {
        QList<AgentSQLRow> page;
        {
            // Sorting by time needs every match, while both the full-text index and the table hand
            // out matches newest stored row first and can stop where asked. Rows are stored in time
            // order nearly always, so matches are read in batches from the newest stored row down,
            // keeping the best `rows`; once no older stored row is newer than the last kept one, no
            // unread match can enter the page. Rows stored out of time order only make the walk go
            // further, never change the page.
            QString walk;
            QList<AgentSQLValue> leading;
            if (indexTerms.isEmpty()) {
                QStringList walkConditions{key + QStringLiteral(" < ?")};
                walkConditions.append(conditions);
                walk = QStringLiteral("SELECT ") + key + QStringLiteral(" AS key, ") + time + QStringLiteral(" AS at FROM ") + table
                    + joinSession + QStringLiteral(" WHERE ") + walkConditions.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY ")
                    + key + QStringLiteral(" DESC LIMIT ?");
            } else {
                const QString fullText = QString::fromLatin1(tables.fullText);
                QStringList walkConditions{fullText + QStringLiteral(" MATCH ?"), fullText + QStringLiteral(".rowid < ?")};
                walkConditions.append(conditions);
                walk = QStringLiteral("SELECT ") + key + QStringLiteral(" AS key, ") + time + QStringLiteral(" AS at FROM ") + fullText
                    + QStringLiteral(" CROSS JOIN ") + table + QStringLiteral(" ON ") + key + QStringLiteral(" = ") + fullText
                    + QStringLiteral(".rowid") + joinSession + QStringLiteral(" WHERE ") + walkConditions.join(QStringLiteral(" AND "))
                    + QStringLiteral(" ORDER BY ") + fullText + QStringLiteral(".rowid DESC LIMIT ?");
                leading.append(matchExpression(indexTerms));
            }
            const QString newerAndOlder = QStringLiteral("SELECT 1 FROM ") + QString::fromLatin1(tables.table) + QStringLiteral(" INDEXED BY ")
                + QString::fromLatin1(tables.timeIndex) + QStringLiteral(" WHERE ")
                + QString::fromLatin1(tables.time) + QStringLiteral(" > ? AND ") + QString::fromLatin1(tables.key)
                + QStringLiteral(" < ? LIMIT 1");
            std::vector<HistorySearchRanked> best; // sorted, at most `rows`
            qint64 below = std::numeric_limits<qint64>::max();
            qint64 batch = rows * 2;
            for (;;) {
                QList<AgentSQLValue> bound = leading;
                bound.append(below);
                bound.append(values);
                bound.append(batch);
                qint64 read = 0;
                session.forEachRow(walk, bound, [&](const AgentSQLRow& row) {
                    ++read;
                    const AgentSQLValue stamp = row.at(1);
                    const HistorySearchRanked ranked{
                        stamp.type() == AgentSQLValue::Type::integer ? double(stamp.integerValue()) : stamp.realValue(),
                        row.at(0).integerValue()};
                    below = std::min(below, ranked.key);
                    if (qsizetype(best.size()) == rows && !ranked.before(best.back()))
                        return;
                    best.insert(std::upper_bound(best.begin(), best.end(), ranked,
                                                 [](const HistorySearchRanked& a, const HistorySearchRanked& b) { return a.before(b); }),
                                ranked);
                    if (qsizetype(best.size()) > rows)
                        best.pop_back();
                });
                if (read < batch)
                    break; // every match read
                if (qsizetype(best.size()) == rows
                    && session.query(newerAndOlder, {best.back().time, below}).isEmpty())
                    break;
                batch *= 2;
            }
            if (best.empty())
                return QList<HistorySearchHit>();
            QStringList placeholders;
            QList<AgentSQLValue> keys;
            for (const HistorySearchRanked& ranked : best) {
                placeholders.append(QStringLiteral("?"));
                keys.append(ranked.key);
            }
            const QList<AgentSQLRow> fetched = session.query(columns + table + joinSession + QStringLiteral(" WHERE ") + key
                                                                 + QStringLiteral(" IN (") + placeholders.join(QLatin1Char(','))
                                                                 + QLatin1Char(')'),
                                                             keys);
            QHash<qint64, qsizetype> position;
            for (qsizetype i = 0; i < fetched.size(); ++i)
                position.insert(fetched[i].at(0).integerValue(), i);
            for (const HistorySearchRanked& ranked : best) {
                if (const auto at = position.constFind(ranked.key); at != position.cend())
                    page.append(fetched[*at]);
            }
        }

        QList<HistorySearchHit> hits;
        for (const AgentSQLRow& row : page) {
            const auto id = row.string(QStringLiteral("id"));
            const auto container = row.string(QStringLiteral("container"));
            const auto text = row.string(QStringLiteral("text"));
            const auto at = row.date(QStringLiteral("at"));
            if (!id || !container || !text || !at)
                continue;
            const QString title = row.string(QStringLiteral("title")).value_or(QString());
            const Excerpt shown = excerpt(*text, terms);
            HistorySearchHit hit{source, shown.text, shown.truncated, *at, {}, *container, *id, std::nullopt};
            if (conversation) {
                const QString role = row.string(QStringLiteral("role")).value_or(QStringLiteral("vesk"));
                const QString speaker = role == QLatin1String("user") ? QStringLiteral("你") : QStringLiteral("Vesk");
                hit.origin = title.isEmpty() ? QStringLiteral("对话 · ") + speaker
                                             : QStringLiteral("对话「") + title + QStringLiteral("」· ") + speaker;
                hit.role = role;
            } else {
                hit.origin = QStringLiteral("识别记录 · ") + title;
            }
            hits.append(std::move(hit));
        }
        return hits;
    });
}

HistorySearchIndex::Result HistorySearchIndex::search(const HistorySearchRequest& request)
{
    Result result;
    result.mode = mode_;
    result.terms = terms(request.query);
    if (result.terms.isEmpty() || request.sources.isEmpty())
        return result;
    const qint64 limit = std::clamp<qint64>(request.limit, 1, maxLimit);
    const bool indexable = mode_ == Mode::trigram
        && std::any_of(result.terms.cbegin(), result.terms.cend(), [](const QString& t) { return scalarCount(t) >= 3; });
    bool indexAnswered = false;
    QList<HistorySearchHit> hits;
    for (const HistorySource source : {HistorySource::conversation, HistorySource::recognition}) {
        if (!request.sources.contains(source))
            continue;
        if (indexable) {
            try {
                hits.append(query(source, result.terms, true, limit + 1, request.excluding));
                indexAnswered = true;
                continue;
            } catch (const AgentDatabaseError& error) {
                logLine(searchLogTag, QStringLiteral("index query failed, scanning instead: ") + error.description());
            }
        }
        hits.append(query(source, result.terms, false, limit + 1, request.excluding));
    }
    // Stable: on equal times conversation hits stay ahead, and each source keeps its own order.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const HistorySearchHit& a, const HistorySearchHit& b) { return a.occurredAt > b.occurredAt; });
    result.hasMore = hits.size() > limit;
    result.hits = hits.mid(0, limit);
    result.mode = indexAnswered ? Mode::trigram : Mode::like;
    return result;
}

} // namespace vesk
