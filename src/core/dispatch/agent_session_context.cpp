#include "core/dispatch/agent_session_context.h"

#include "core/agentdb/read_only_sqlite.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/execution/agent_tool_registry.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace vesk {

namespace {

const QString kContextTag = QStringLiteral("AgentSessionContext");
constexpr int kContextBusyTimeoutMs = 1500;
constexpr int kContextRowsPerSearch = 12;
constexpr qsizetype kContextMaxSegments = 5;
constexpr qsizetype kContextMaxTexts = 12;
constexpr qsizetype kContextMaxExcerpts = 4;
const QString kContextRunnerMention = QStringLiteral("@[skill:vesk-task-runner]");

struct ContextHit {
    QString chatID;
    QString title;
    QDateTime updatedAt;
    qint64 messageCount = 0;
};

struct ContextTally {
    ContextHit hit;
    QStringList segments;  // distinct, in the order found
    bool matchedByTitle = false;
    qint64 score() const
    {
        qint64 sum = 0;
        for (const QString& segment : segments)
            sum += text::graphemeCount(segment);
        return sum;
    }
};

// The tallies in the order their chats were first found.
struct ContextTallies {
    QList<ContextTally> list;
    QHash<QString, qsizetype> index;

    void add(const ContextHit& hit, const QString& segment, bool byTitle)
    {
        auto it = index.constFind(hit.chatID);
        qsizetype at = 0;
        if (it == index.cend()) {
            at = list.size();
            index.insert(hit.chatID, at);
            list.append(ContextTally{hit, {}, false});
        } else {
            at = *it;
        }
        ContextTally& tally = list[at];
        if (!tally.segments.contains(segment))
            tally.segments.append(segment);
        if (byTitle)
            tally.matchedByTitle = true;
    }
};

// Whitespace, punctuation or a symbol, judged by the first code point of the character.
bool isSegmentSeparator(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other: return true;
    default: break;
    }
    // Unicode White_Space.
    return QChar::isSpace(c) || c == 0x85 || c == 0x1680 || c == 0x2028 || c == 0x2029;
}

char32_t firstCodePointOf(const QString& grapheme)
{
    if (grapheme.isEmpty())
        return 0;
    const QChar high = grapheme.at(0);
    if (high.isHighSurrogate() && grapheme.size() > 1)
        return QChar::surrogateToUcs4(high, grapheme.at(1));
    return high.unicode();
}

QString ftsPattern(const QString& segment)
{
    QString quoted = segment;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void logContextPrepareFailure(const QString& what, const AgentDatabaseError& error)
{
    logLine(kContextTag, what + QStringLiteral(" failed: ") + error.message());
}

QString contextID(const AgentSQLValue& id)
{
    return id.type() == AgentSQLValue::Type::integer ? QString::number(id.integerValue()) : id.textValue();
}

ContextHit contextHit(const AgentSQLRow& row)
{
    ContextHit hit;
    hit.chatID = contextID(row.at(0));
    const AgentSQLValue title = row.at(1);
    hit.title = title.type() == AgentSQLValue::Type::null ? hit.chatID : title.textValue();
    const AgentSQLValue updated = row.at(2);
    const qint64 seconds = updated.type() == AgentSQLValue::Type::real ? qint64(updated.realValue()) : updated.integerValue();
    hit.updatedAt = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    hit.messageCount = row.at(3).integerValue();
    return hit;
}

QList<ContextHit> contextHits(ReadOnlySQLite& db, const QString& sql, const QString& pattern)
{
    QList<ContextHit> found;
    try {
        db.session().forEachRow(sql, {AgentSQLValue(pattern), AgentSQLValue(kContextRowsPerSearch)}, [&found](const AgentSQLRow& row) {
            if (row.at(0).type() != AgentSQLValue::Type::null)
                found.append(contextHit(row));
        });
    } catch (const AgentDatabaseError& error) {
        logContextPrepareFailure(QStringLiteral("prepare"), error);
    }
    return found;
}

// The title statements pick the few newest chats first and count the messages of those alone:
// counted inside the search, every chat that matched was counted before the few were chosen.
const QString kAgentsTitleSQL = QStringLiteral(
    "SELECT t.id, t.name, t.updated_at,\n"
    "       (SELECT COUNT(*) FROM messages m WHERE m.chat_id = t.id)\n"
    "FROM (SELECT c.id AS id, c.name AS name, c.updated_at AS updated_at\n"
    "      FROM chats c\n"
    "      WHERE c.deleted_at IS NULL\n"
    "        AND c.name IS NOT NULL\n"
    "        AND replace(c.name, ' ', '') LIKE ?1 ESCAPE '\\'\n"
    "      ORDER BY c.updated_at DESC\n"
    "      LIMIT ?2) t\n"
    "ORDER BY t.updated_at DESC");
const QString kAgentsTextSQL = QStringLiteral(
    "SELECT c.id, c.name, MAX(c.updated_at),\n"
    "       (SELECT COUNT(*) FROM messages m2 WHERE m2.chat_id = c.id)\n"
    "FROM messages_fts\n"
    "JOIN messages m ON m.rowid = messages_fts.rowid\n"
    "JOIN chats c ON c.id = m.chat_id\n"
    "WHERE messages_fts MATCH ?1\n"
    "  AND c.deleted_at IS NULL\n"
    "GROUP BY c.id\n"
    "ORDER BY MAX(c.updated_at) DESC\n"
    "LIMIT ?2");
const QString kBoundSession = QStringLiteral("s.runtime_binding_state = 'bound' AND s.runtime_pin <> ''");
const QString kPilotTitleSQL =
    QStringLiteral("SELECT t.id, t.title, CAST(strftime('%s', t.updated_at) AS INTEGER),\n"
                   "       (SELECT COUNT(*) FROM messages m WHERE m.session_id = t.id)\n"
                   "FROM (SELECT s.id AS id, s.title AS title, s.updated_at AS updated_at\n"
                   "      FROM chat_sessions s\n"
                   "      WHERE ")
    + kBoundSession
    + QStringLiteral("\n        AND s.title IS NOT NULL\n"
                     "        AND replace(s.title, ' ', '') LIKE ?1 ESCAPE '\\'\n"
                     "      ORDER BY s.updated_at DESC\n"
                     "      LIMIT ?2) t\n"
                     "ORDER BY t.updated_at DESC");
const QString kPilotTextSQL =
    QStringLiteral("SELECT s.id, s.title, CAST(strftime('%s', MAX(s.updated_at)) AS INTEGER),\n"
                   "       (SELECT COUNT(*) FROM messages m2 WHERE m2.session_id = s.id)\n"
                   "FROM messages m\n"
                   "JOIN chat_sessions s ON s.id = m.session_id\n"
                   "WHERE ")
    + kBoundSession
    + QStringLiteral("\n  AND m.content LIKE ?1 ESCAPE '\\'\n"
                     "GROUP BY s.id\n"
                     "ORDER BY MAX(s.updated_at) DESC\n"
                     "LIMIT ?2");

// --- Message searches that stop at the few sessions they keep ---
//
// A message search keeps the newest sessions with a match. Found through the matches, every
// matching message is read for its session (one lookup in a large table each) and every such
// session grouped, for the twelve kept. Where the messages are indexed by their session, the
// sessions are instead taken newest first, a batch at a time, and each batch's messages are
// matched until twelve sessions have one: the same sessions, having read only the newest ones.

constexpr int kContextBatch = 48;
// Below this many matching messages, looking each one up costs less than walking the sessions.
constexpr qsizetype kContextDirectMatches = 256;

QString contextPlaceholders(int first, int count)
{
    QStringList places;
    for (int i = 0; i < count; ++i)
        places.append(QStringLiteral("?%1").arg(first + i));
    return places.join(QStringLiteral(", "));
}

// Whether an index of `table` starts with `column`: only then are a few sessions' messages found
// without reading the whole table.
bool contextIndexed(ReadOnlySQLite& db, const QString& table, const QString& column)
{
    bool found = false;
    db.session().forEachRow(QStringLiteral("SELECT 1 FROM sqlite_master x JOIN pragma_index_info(x.name) i\n"
                                           "WHERE x.type = 'index' AND x.tbl_name = ?1 AND i.seqno = 0 AND i.name = ?2\nLIMIT 1"),
                            {AgentSQLValue(table), AgentSQLValue(column)}, [&found](const AgentSQLRow&) { found = true; });
    return found;
}

struct ContextWalk {
    QString sessionsSQL; // the sessions a search may keep, newest first, one identifier a row
    QString batchSQL;    // ?1 the pattern, then kContextBatch identifiers: the identifiers with a match
    QString hitSQL;      // ?1 an identifier: the row of a hit as the message search gives it
};

// The unary plus keeps SQLite from finding the batch's messages through the matches (a lookup of
// each match): they are read from the index by chat, and each is looked for among the matches.
const ContextWalk kAgentsWalk{
    QStringLiteral("SELECT c.id FROM chats c WHERE c.deleted_at IS NULL AND c.id IS NOT NULL\nORDER BY c.updated_at DESC"),
    QStringLiteral("SELECT DISTINCT m.chat_id FROM messages m\n"
                   "WHERE +m.rowid IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?1)\n"
                   "  AND m.chat_id IN (")
        + contextPlaceholders(2, kContextBatch) + QLatin1Char(')'),
    QStringLiteral("SELECT c.id, c.name, MAX(c.updated_at),\n"
                   "       (SELECT COUNT(*) FROM messages m2 WHERE m2.chat_id = c.id)\n"
                   "FROM chats c\nWHERE c.id = ?1 AND c.deleted_at IS NULL\nGROUP BY c.id")};
const ContextWalk kPilotWalk{
    QStringLiteral("SELECT s.id FROM chat_sessions s WHERE ") + kBoundSession
        + QStringLiteral(" AND s.id IS NOT NULL\nORDER BY s.updated_at DESC"),
    QStringLiteral("SELECT DISTINCT m.session_id FROM messages m\nWHERE m.content LIKE ?1 ESCAPE '\\'\n  AND m.session_id IN (")
        + contextPlaceholders(2, kContextBatch) + QLatin1Char(')'),
    QStringLiteral("SELECT s.id, s.title, CAST(strftime('%s', MAX(s.updated_at)) AS INTEGER),\n"
                   "       (SELECT COUNT(*) FROM messages m2 WHERE m2.session_id = s.id)\n"
                   "FROM chat_sessions s\nWHERE s.id = ?1\nGROUP BY s.id")};

// The searches of one call on one store: what every segment's message search reads alike is read
// once, and a segment that several texts share is searched once.
struct ContextStore {
    ReadOnlySQLite& db;
    const ContextWalk& walk;
    std::optional<bool> indexed;               // the messages indexed by their session
    std::optional<QList<AgentSQLValue>> newest; // the sessions, newest first
    QHash<QString, std::pair<QList<ContextHit>, QList<ContextHit>>> segmentHits; // by title, by message
};

bool walkable(ContextStore& store)
{
    if (!store.indexed) {
        const bool pilot = &store.walk == &kPilotWalk;
        store.indexed = contextIndexed(store.db, QStringLiteral("messages"),
                                       pilot ? QStringLiteral("session_id") : QStringLiteral("chat_id"));
    }
    return *store.indexed;
}

QList<ContextHit> walkedHits(ContextStore& store, const QString& pattern)
{
    ReadOnlySQLite& db = store.db;
    const ContextWalk& walk = store.walk;
    if (!store.newest) {
        QList<AgentSQLValue> listed;
        db.session().forEachCursor(walk.sessionsSQL, {}, [&listed](const AgentSQLCursor& row) {
            if (const std::optional<qint64> number = row.integer(0))
                listed.append(AgentSQLValue(*number));
            else if (std::optional<QString> text = row.string(0))
                listed.append(AgentSQLValue(std::move(*text)));
        });
        store.newest = std::move(listed);
    }
    const QList<AgentSQLValue>& sessions = *store.newest;
    QList<AgentSQLValue> kept;
    for (qsizetype from = 0; from < sessions.size() && kept.size() < kContextRowsPerSearch; from += kContextBatch) {
        QList<AgentSQLValue> values{AgentSQLValue(pattern)};
        for (qsizetype i = from; i < from + kContextBatch; ++i)
            values.append(i < sessions.size() ? sessions.at(i) : AgentSQLValue());
        // The messages' own spelling of an identifier may differ in type from the session's (a
        // number stored as text); both are compared as the text a hit carries.
        QSet<QString> matched;
        db.session().forEachRow(walk.batchSQL, values, [&matched](const AgentSQLRow& row) { matched.insert(contextID(row.at(0))); });
        // In the order of the sessions (newest first), whatever order SQLite found them in.
        const qsizetype to = std::min<qsizetype>(from + kContextBatch, sessions.size());
        for (qsizetype i = from; i < to && kept.size() < kContextRowsPerSearch; ++i) {
            const AgentSQLValue& id = sessions.at(i);
            if (matched.contains(contextID(id)) && !kept.contains(id))
                kept.append(id);
        }
    }
    QList<ContextHit> found;
    for (const AgentSQLValue& id : std::as_const(kept))
        db.session().forEachRow(walk.hitSQL, {id}, [&found](const AgentSQLRow& row) { found.append(contextHit(row)); });
    return found;
}

QList<ContextHit> agentsTextHits(ContextStore& store, const QString& pattern)
{
    try {
        if (walkable(store)) {
            qsizetype matches = 0;
            store.db.session().forEachCursor(
                QStringLiteral("SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?1 LIMIT ?2"),
                {AgentSQLValue(pattern), AgentSQLValue(qint64(kContextDirectMatches + 1))},
                [&matches](const AgentSQLCursor&) { ++matches; });
            if (matches > kContextDirectMatches)
                return walkedHits(store, pattern);
        }
    } catch (const AgentDatabaseError& error) {
        logContextPrepareFailure(QStringLiteral("prepare"), error);
        return {};
    }
    return contextHits(store.db, kAgentsTextSQL, pattern);
}

QList<ContextHit> pilotTextHits(ContextStore& store, const QString& pattern)
{
    try {
        if (walkable(store))
            return walkedHits(store, pattern);
    } catch (const AgentDatabaseError& error) {
        logContextPrepareFailure(QStringLiteral("prepare"), error);
        return {};
    }
    return contextHits(store.db, kPilotTextSQL, pattern);
}

std::optional<QString> contextTextOf(const AgentSQLValue& value)
{
    if (value.type() == AgentSQLValue::Type::text)
        return value.textValue();
    return std::nullopt;
}

// The first (ascending) or last (descending) text of a role, from the message parts, else from
// the searchable text; stripped of a leading skill mention and condensed.
std::optional<QString> contextEdgeMessage(ReadOnlySQLite& db, const QString& chatID, const QString& role, bool ascending,
                                   int cap, qsizetype limit)
{
    const QString dir = ascending ? QStringLiteral("ASC") : QStringLiteral("DESC");
    const QList<AgentSQLValue> values{AgentSQLValue(chatID), AgentSQLValue(role), AgentSQLValue(cap)};
    const QString partsSQL =
        QStringLiteral("WITH candidates AS (\n    SELECT parts, created_at, sequence\n    FROM messages\n    WHERE chat_id = ?1\n"
                       "      AND role = ?2\n      AND json_valid(parts)\n    ORDER BY created_at ")
        + dir + QStringLiteral(", sequence ") + dir + QStringLiteral("\n    LIMIT ") + QStringLiteral("4")
        + QStringLiteral("\n)\nSELECT substr(json_extract(p.value, '$.text'), 1, ?3)\nFROM candidates c, json_each(c.parts) p\n"
                         "WHERE json_extract(p.value, '$.type') = 'text'\n"
                         "  AND trim(coalesce(json_extract(p.value, '$.text'), '')) <> ''\nORDER BY c.created_at ")
        + dir + QStringLiteral(", c.sequence ") + dir + QStringLiteral(", p.key ") + dir + QStringLiteral("\nLIMIT 1");
    const QString textSQL = QStringLiteral("SELECT substr(searchable_text, 1, ?3)\nFROM messages\nWHERE chat_id = ?1\n"
                                           "  AND role = ?2\n  AND searchable_text IS NOT NULL\n"
                                           "  AND searchable_text <> ''\nORDER BY created_at ")
                            + dir + QStringLiteral(", sequence ") + dir + QStringLiteral("\nLIMIT 1");
    for (const QString& sql : {partsSQL, textSQL}) {
        std::optional<QString> found;
        try {
            const QList<AgentSQLRow> rows = db.session().query(sql, values);
            if (!rows.isEmpty())
                found = contextTextOf(rows.first().at(0));
        } catch (const AgentDatabaseError& error) {
            logContextPrepareFailure(QStringLiteral("prepare edge message"), error);
        }
        if (!found)
            continue;
        if (auto condensed = AgentSessionContext::condense(AgentSessionContext::strippingSkillMention(*found), limit))
            return condensed;
    }
    return std::nullopt;
}

QStringList contextExcerpts(ReadOnlySQLite& db, const QString& chatID, const QStringList& segments)
{
    QStringList terms;
    for (const QString& segment : segments) {
        const QString term = segment.trimmed();
        if (text::graphemeCount(term) >= 2)
            terms.append(term);
    }
    QStringList excerpts;
    if (terms.isEmpty())
        return excerpts;
    QList<AgentSQLRow> rows;
    try {
        rows = db.session().query(QStringLiteral("SELECT searchable_text\nFROM messages\nWHERE chat_id = ?1 AND searchable_text "
                                                 "IS NOT NULL AND searchable_text <> ''\nORDER BY created_at DESC, sequence DESC\nLIMIT 12"),
                                  {AgentSQLValue(chatID)});
    } catch (const AgentDatabaseError&) {
        return excerpts;
    }
    const QLocale locale;
    for (const AgentSQLRow& row : rows) {
        if (excerpts.size() >= kContextMaxExcerpts)
            break;
        const std::optional<QString> text = contextTextOf(row.at(0));
        if (!text)
            continue;
        QStringList lines = text::splitAtLineBreaks(*text);
        lines.removeAll(QString());
        for (qsizetype i = 0; i < lines.size() && excerpts.size() < kContextMaxExcerpts; ++i) {
            const QString folded = locale.toLower(lines.at(i));
            const bool hit = std::any_of(terms.cbegin(), terms.cend(),
                                         [&](const QString& term) { return folded.contains(locale.toLower(term)); });
            if (!hit)
                continue;
            QStringList around;
            if (i > 0)
                around.append(lines.at(i - 1));
            around.append(lines.at(i));
            if (i + 1 < lines.size())
                around.append(lines.at(i + 1));
            const auto excerpt = AgentSessionContext::condense(around.join(QLatin1Char(' ')), 520);
            if (excerpt && !excerpts.contains(*excerpt))
                excerpts.append(*excerpt);
        }
    }
    return excerpts;
}

bool firstUserMessageHasRunnerSkill(ReadOnlySQLite& db, const QString& chatID)
{
    try {
        const QList<AgentSQLRow> rows = db.session().query(
            QStringLiteral("SELECT searchable_text FROM messages WHERE chat_id = ?1 AND role = 'user' ORDER BY created_at ASC, "
                           "sequence ASC LIMIT 1"),
            {AgentSQLValue(chatID)});
        const std::optional<QString> text = rows.isEmpty() ? std::nullopt : contextTextOf(rows.first().at(0));
        return text && text->contains(kContextRunnerMention);
    } catch (const AgentDatabaseError&) {
        return false;
    }
}

std::unique_ptr<ReadOnlySQLite> openContextStore(const QString& path)
{
    auto db = ReadOnlySQLite::open(path, kContextBusyTimeoutMs);
    if (!db)
        logLine(kContextTag, QStringLiteral("cannot open ") + QFileInfo(path).fileName() + QStringLiteral(" read-only"));
    return db;
}

// The kept tallies, best first, at most `limit`.
QList<ContextTally> rankedTallies(const ContextTallies& tallies, int threshold, qsizetype limit)
{
    QList<ContextTally> kept;
    for (const ContextTally& tally : tallies.list) {
        if (tally.score() >= threshold)
            kept.append(tally);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const ContextTally& a, const ContextTally& b) {
        if (a.score() != b.score())
            return a.score() > b.score();
        return a.hit.updatedAt > b.hit.updatedAt;
    });
    return kept.mid(0, limit);
}

AgentSessionRecollection contextRecollection(const ContextTally& tally, AgentTarget target)
{
    AgentSessionRecollection r;
    r.target = target;
    r.chatID = tally.hit.chatID;
    r.title = AgentSessionContext::condense(tally.hit.title, 48).value_or(tally.hit.chatID);
    r.updatedAt = tally.hit.updatedAt;
    r.messageCount = tally.hit.messageCount;
    r.match = tally.matchedByTitle ? AgentSessionRecollection::Match::title : AgentSessionRecollection::Match::fullText;
    r.score = tally.score();
    r.matchedSegments = tally.segments;
    std::stable_sort(r.matchedSegments.begin(), r.matchedSegments.end(),
                     [](const QString& a, const QString& b) { return text::graphemeCount(a) > text::graphemeCount(b); });
    return r;
}

} // namespace

AgentSessionContext::AgentSessionContext(std::function<QString(AgentTarget)> databasePath)
    : databasePath_(std::move(databasePath))
{
}

QStringList AgentSessionContext::segments(const QString& text)
{
    QStringList kept;
    QString piece;
    qsizetype pieceLength = 0;
    const auto flush = [&] {
        if (pieceLength >= 2 && !kept.contains(piece))
            kept.append(piece);
        piece.clear();
        pieceLength = 0;
    };
    for (const QString& g : text::graphemes(text)) {
        if (kept.size() >= kContextMaxSegments)
            break;
        if (isSegmentSeparator(firstCodePointOf(g))) {
            flush();
            continue;
        }
        piece += g;
        ++pieceLength;
    }
    if (kept.size() < kContextMaxSegments)
        flush();
    return kept;
}

int AgentSessionContext::relevanceThreshold(const QString& text)
{
    qsizetype n = 0;
    for (const QString& g : text::graphemes(text)) {
        if (!isSegmentSeparator(firstCodePointOf(g)))
            ++n;
    }
    if (n <= 2)
        return 2;
    if (n <= 4)
        return int(n);
    return int(std::max<qsizetype>(n / 2, 6));
}

std::optional<QString> AgentSessionContext::condense(const QString& text, qsizetype limit)
{
    const QString joined = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    if (joined.isEmpty())
        return std::nullopt;
    if (text::graphemeCount(joined) <= limit)
        return joined;
    return text::graphemePrefix(joined, limit) + QChar(0x2026);
}

QString AgentSessionContext::strippingSkillMention(const QString& text)
{
    const QString trimmedText = text.trimmed();
    if (trimmedText.startsWith(QLatin1String("@[skill:"))) {
        const qsizetype close = trimmedText.indexOf(QLatin1Char(']'));
        if (close >= 0)
            return trimmedText.mid(close + 1);
    }
    return text;
}

namespace {

// One text's recollections from a store opened for the call.
QList<AgentSessionRecollection> storeRecollections(ContextStore& store, const QString& text, AgentTarget target,
                                                   bool pilot, qsizetype limit)
{
    const QStringList segmentList = AgentSessionContext::segments(text);
    if (segmentList.isEmpty())
        return {};
    ReadOnlySQLite& db = store.db;
    ContextTallies tallies;
    for (const QString& segment : segmentList) {
        auto found = store.segmentHits.constFind(segment);
        if (found == store.segmentHits.cend()) {
            const QString like = AgentSessionContext::likePattern(segment);
            found = store.segmentHits.insert(
                segment, {contextHits(db, pilot ? kPilotTitleSQL : kAgentsTitleSQL, like),
                          pilot ? pilotTextHits(store, like) : agentsTextHits(store, ftsPattern(segment))});
        }
        for (const ContextHit& hit : found->first)
            tallies.add(hit, segment, true);
        for (const ContextHit& hit : found->second)
            tallies.add(hit, segment, false);
    }
    QList<AgentSessionRecollection> out;
    for (const ContextTally& tally : rankedTallies(tallies, AgentSessionContext::relevanceThreshold(text), limit)) {
        AgentSessionRecollection r = contextRecollection(tally, target);
        if (!pilot) {
            r.opening = contextEdgeMessage(db, r.chatID, QStringLiteral("user"), true, 640, 320);
            r.latest = contextEdgeMessage(db, r.chatID, QStringLiteral("assistant"), false, 1120, 560);
            r.evidenceExcerpts = contextExcerpts(db, r.chatID, tally.segments);
            r.originatedFromVesk = firstUserMessageHasRunnerSkill(db, r.chatID);
        }
        out.append(r);
    }
    return out;
}

} // namespace

QList<AgentSessionRecollection> AgentSessionContext::recollections(const QString& text, AgentTarget target,
                                                                  qsizetype limit) const
{
    return recollections(QStringList{text}, target, limit, false);
}

QList<AgentSessionRecollection> AgentSessionContext::recollections(const QStringList& texts, AgentTarget target,
                                                                  qsizetype limit) const
{
    return recollections(texts, target, limit, true);
}

QList<AgentSessionRecollection> AgentSessionContext::recollections(const QStringList& texts, AgentTarget target,
                                                                  qsizetype limit, bool merged) const
{
    if (limit < 1)
        return {};
    const bool anySegment = std::any_of(texts.cbegin(), texts.cend(), [](const QString& text) { return !segments(text).isEmpty(); });
    if (!anySegment)
        return {};
    const AgentToolDescriptor& d = descriptor(target);
    if (d.capabilities.contextLookup != AgentCapabilityLevel::supported)
        return {};
    const bool pilot = d.dispatchChannel == AgentDispatchChannel::localHTTP;
    const std::unique_ptr<ReadOnlySQLite> db = openContextStore(databasePath_(target));
    if (!db)
        return {};
    ContextStore store{*db, pilot ? kPilotWalk : kAgentsWalk, std::nullopt, std::nullopt, {}};
    if (!merged)
        return storeRecollections(store, texts.value(0), target, pilot, limit);

    QList<AgentSessionRecollection> held;
    QHash<QString, qsizetype> index;
    for (const QString& text : texts.mid(0, kContextMaxTexts)) {
        for (const AgentSessionRecollection& r : storeRecollections(store, text, target, pilot, std::max<qsizetype>(limit, 4))) {
            const auto it = index.constFind(r.chatID);
            if (it == index.cend()) {
                index.insert(r.chatID, held.size());
                held.append(r);
            } else if (r.score > held.at(*it).score) {
                held[*it] = r;
            }
        }
    }
    std::stable_sort(held.begin(), held.end(), [](const AgentSessionRecollection& a, const AgentSessionRecollection& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.updatedAt > b.updatedAt;
    });
    return held.mid(0, limit);
}

QString AgentSessionContext::likePattern(const QString& segment)
{
    QString escaped = segment;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

} // namespace vesk
