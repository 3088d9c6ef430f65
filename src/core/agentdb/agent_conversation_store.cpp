#include "core/agentdb/agent_conversation_store.h"

#include "core/agentdb/json_body.h"
#include "core/agentdb/panel_state_reader.h"
#include "core/base/json_strict.h"
#include "core/base/text_units.h"
#include "core/base/uuid.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace vesk {

namespace {

const QString messageColumns = QStringLiteral(
    "id, session_id, role, text, created_at, recommended_refs, quoted_message_id, quoted_snippet, turn, origin, stop_reason, run_id, "
    "attachments");
constexpr qsizetype messageColumnCount = 13;

QString compactText(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// JSON bodies: compact, keys sorted (Qt always writes object keys in order).
QString draftTaskIDsText(const QList<QUuid>& ids)
{
    return compactText(json::strict::uuidArray(ids));
}

std::optional<QString> recommendedRefsText(const std::optional<QList<WorkItemReference>>& refs)
{
    if (!refs)
        return std::nullopt;
    return compactText(json::strict::arrayOf(*refs, [](const WorkItemReference& r) { return r.toJson(); }));
}

std::optional<QString> attachmentsText(const std::optional<QList<ConversationAttachment>>& attachments)
{
    if (!attachments)
        return std::nullopt;
    return compactText(json::strict::arrayOf(*attachments, [](const ConversationAttachment& a) { return a.toJson(); }));
}

bool sessionRowChanged(const ConversationSession& previous, const ConversationSession& current)
{
    // The plain comparison first: the canonical one normalises both texts, and a save compares every
    // session's row.
    return (previous.title != current.title && !text::canonicallyEqual(previous.title, current.title))
        || previous.createdAt != current.createdAt
        || previous.updatedAt != current.updatedAt || previous.draftTaskIDs != current.draftTaskIDs
        || previous.pinnedAt != current.pinnedAt || previous.archivedAt != current.archivedAt
        || previous.unreadAt != current.unreadAt;
}

bool samePanel(const ConversationPanelState& a, const ConversationPanelState& b)
{
    return a.refs == b.refs && a.ordinalRefs == b.ordinalRefs && a.selectedKeys == b.selectedKeys
        && a.lastHandledRefs == b.lastHandledRefs && a.lastQuery == b.lastQuery && a.agentNames == b.agentNames;
}

std::optional<QJsonDocument> parse(const std::optional<QByteArrayView>& bytes)
{
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(bytes->toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

// A JSON list stored as "[]" (most rows) needs no parser.
bool emptyList(const std::optional<QByteArrayView>& bytes)
{
    return bytes && *bytes == QByteArrayView("[]");
}

// A row of `messageColumns`, read by position.
std::optional<ConversationMessage> messageFromRow(const AgentSQLCursor& row, QUuid* sessionID)
{
    const auto id = row.uuid(0);
    const auto session = row.uuid(1);
    const auto roleText = row.string(2);
    const auto role = roleText ? ConversationMessage::roleFromRaw(*roleText) : std::nullopt;
    const auto text = row.string(3);
    const auto created = row.date(4);
    if (!id || !session || !role || !text || !created)
        return std::nullopt;
    ConversationMessage message;
    message.id = *id;
    message.role = *role;
    message.text = *text;
    message.createdAt = *created;
    if (const auto refs = parse(row.data(5)); refs && refs->isArray()) {
        try {
            message.recommendedRefs = json::strict::listOf<WorkItemReference>(refs->array(), WorkItemReference::fromJsonValue);
        } catch (const DecodeError&) {
            // References that do not decode are left absent; the message itself still loads.
        }
    }
    message.quotedMessageID = row.uuid(6);
    message.quotedSnippet = row.string(7);
    message.turn = row.integer(8);
    if (const auto origin = row.string(9))
        message.origin = ConversationMessage::originFromRaw(*origin);
    // A reason this version does not know reads as none; the message still loads.
    if (const auto stop = row.string(10))
        message.stopReason = conversationAgentStopReasonFromRaw(*stop);
    message.runID = row.string(11);
    if (const auto attachments = parse(row.data(12)); attachments && attachments->isArray()) {
        try {
            QList<ConversationAttachment> list;
            for (const QJsonValue& value : attachments->array()) {
                if (!value.isObject())
                    throw DecodeError("an attachment is not an object");
                list.append(ConversationAttachment::fromJson(value.toObject()));
            }
            message.attachments = std::move(list);
        } catch (const DecodeError&) {
            // Attachments that do not decode are left absent; the message itself still loads.
        }
    }
    *sessionID = *session;
    return message;
}

const QString sessionColumns =
    QStringLiteral("id, title, created_at, updated_at, draft_task_ids, pinned_at, archived_at, unread_at");

// A row of `sessionColumns`, read by position.
std::optional<ConversationSession> sessionFromRow(const AgentSQLCursor& row)
{
    const auto id = row.uuid(0);
    const auto title = row.string(1);
    const auto created = row.date(2);
    const auto updated = row.date(3);
    if (!id || !title || !created || !updated)
        return std::nullopt;
    ConversationSession session;
    session.id = *id;
    session.title = *title;
    session.createdAt = *created;
    session.updatedAt = *updated;
    const std::optional<QByteArrayView> draftBytes = row.data(4);
    if (const auto drafts = emptyList(draftBytes) ? std::nullopt : parse(draftBytes); drafts && drafts->isArray()) {
        try {
            session.draftTaskIDs = json::strict::asUUIDList(drafts->array(), "draft_task_ids");
        } catch (const DecodeError&) {
            // An undecodable list reads as no drafts.
        }
    }
    session.pinnedAt = row.date(5);
    session.archivedAt = row.date(6);
    session.unreadAt = row.date(7);
    return session;
}

template <class T, class Decode>
std::optional<T> decodeBody(const std::optional<QByteArrayView>& bytes, Decode decode)
{
    const std::optional<QJsonDocument> document = parse(bytes);
    if (!document || !document->isObject())
        return std::nullopt;
    try {
        return decode(document->object());
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

} // namespace

AgentConversationStore::AgentConversationStore(std::shared_ptr<AgentDatabase> database, Clock& clock)
    : database_(std::move(database))
    , clock_(clock)
{
}

QString AgentConversationStore::fingerprint(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void AgentConversationStore::upsert(const ConversationMessage& message, const QUuid& sessionID, bool orIgnore,
                                    AgentSQLSession& session)
{
    static const QString update = QStringLiteral("INSERT INTO conversation_messages(") + messageColumns
        + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
                         "ON CONFLICT(id) DO UPDATE SET role = excluded.role, text = excluded.text, created_at = excluded.created_at,\n"
                         "    recommended_refs = excluded.recommended_refs, quoted_message_id = excluded.quoted_message_id,\n"
                         "    quoted_snippet = excluded.quoted_snippet, turn = excluded.turn, origin = excluded.origin,\n"
                         "    stop_reason = excluded.stop_reason, run_id = excluded.run_id, attachments = excluded.attachments");
    static const QString ignore = QStringLiteral("INSERT OR IGNORE INTO conversation_messages(") + messageColumns
        + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    session.execute(orIgnore ? ignore : update,
                    {AgentSQLValue::uuid(message.id), AgentSQLValue::uuid(sessionID),
                     ConversationMessage::toRaw(message.role), message.text, AgentSQLValue::date(message.createdAt),
                     AgentSQLValue::text(recommendedRefsText(message.recommendedRefs)),
                     AgentSQLValue::uuid(message.quotedMessageID), AgentSQLValue::text(message.quotedSnippet),
                     AgentSQLValue::integer(message.turn),
                     message.origin ? AgentSQLValue(ConversationMessage::toRaw(*message.origin)) : AgentSQLValue(),
                     message.stopReason ? AgentSQLValue(toRaw(*message.stopReason)) : AgentSQLValue(),
                     AgentSQLValue::text(message.runID), AgentSQLValue::text(attachmentsText(message.attachments))});
}

std::optional<QString> AgentConversationStore::panelText(const QUuid& sessionID, const ConversationPanelState& panel)
{
    const auto cached = panelTextCache_.constFind(sessionID);
    if (cached != panelTextCache_.constEnd() && samePanel(cached->panel, panel))
        return cached->text;
    const QString text = jsonbody::text(panel.toJson());
    panelTextCache_.insert(sessionID, PanelText{panel, text});
    return text;
}

AgentConversationSnapshot AgentConversationStore::load(qsizetype pageRows)
{
    return loadSnapshot(std::max<qsizetype>(pageRows, 1));
}

AgentConversationSnapshot AgentConversationStore::loadSessions()
{
    return loadSnapshot(0);
}

QList<ConversationMessage> AgentConversationStore::loadMessages(const QUuid& sessionID)
{
    std::lock_guard lock(mutex_);
    QList<ConversationMessage> messages;
    database_->read([&](AgentSQLSession& session) {
        session.forEachCursor(QStringLiteral("SELECT ") + messageColumns
                                  + QStringLiteral(" FROM conversation_messages WHERE session_id = ? ORDER BY seq"),
                              {AgentSQLValue::uuid(sessionID)}, [&](const AgentSQLCursor& row) {
                               QUuid owner;
                               if (std::optional<ConversationMessage> message = messageFromRow(row, &owner))
                                   messages.append(std::move(*message));
                           });
    });
    for (ConversationSession& persisted : persisted_.sessions) {
        if (persisted.id == sessionID) {
            persisted.messages = messages;
            break;
        }
    }
    return messages;
}

QHash<QUuid, QList<ConversationMessage>> AgentConversationStore::readMessagePages(qsizetype pageRows)
{
    // Each conversation's list is sized from its count up front: grown by appending, the lists of
    // a large store would hold a quarter more than their messages, all at once.
    QHash<QUuid, QList<ConversationMessage>> messages;
    database_->read([&](AgentSQLSession& session) {
        session.forEachCursor(QStringLiteral("SELECT session_id, count(*) FROM conversation_messages GROUP BY session_id"), {},
                              [&](const AgentSQLCursor& row) {
                                  const auto id = row.uuid(0);
                                  const auto count = row.integer(1);
                                  if (id && count)
                                      messages[*id].reserve(qsizetype(*count));
                              });
    });
    // The pages follow the rowid, so together they are the rows in the order of one whole query.
    // The database's lock is let go between two pages, so the other stores on the connection wait
    // for one page at most; this store's lock, held by the caller throughout, keeps its own writes
    // out until the read is done.
    const QString page = QStringLiteral("SELECT ") + messageColumns
        + QStringLiteral(", seq FROM conversation_messages WHERE seq > ? ORDER BY seq LIMIT ?");
    qint64 after = std::numeric_limits<qint64>::min();
    for (bool more = true; more;) {
        more = false;
        database_->read([&](AgentSQLSession& session) {
            qsizetype rows = 0;
            session.forEachCursor(page, {AgentSQLValue::integer(after), AgentSQLValue::integer(qint64(pageRows))},
                                  [&](const AgentSQLCursor& row) {
                                      ++rows;
                                      if (const auto seq = row.integer(int(messageColumnCount)))
                                          after = *seq;
                                      QUuid sessionID;
                                      if (std::optional<ConversationMessage> message = messageFromRow(row, &sessionID))
                                          messages[sessionID].append(std::move(*message));
                                  });
            more = rows == pageRows;
        });
    }
    return messages;
}

AgentConversationSnapshot AgentConversationStore::loadSnapshot(qsizetype messagePageRows)
{
    std::lock_guard lock(mutex_);
    const bool withMessages = messagePageRows > 0;
    QHash<QUuid, QList<ConversationMessage>> messages;
    if (withMessages)
        messages = readMessagePages(messagePageRows);
    AgentConversationSnapshot snapshot;
    QHash<QUuid, QString> panelJSON;
    struct PanelRow {
        QUuid id;
        QString text;
        QByteArray bytes;
        std::optional<ConversationPanelState> panel;
    };
    std::vector<PanelRow> panelRows;
    database_->read([&](AgentSQLSession& session) {
        session.forEachCursor(QStringLiteral("SELECT ") + sessionColumns + QStringLiteral(" FROM conversation_sessions"), {},
                              [&](const AgentSQLCursor& row) {
                                  if (std::optional<ConversationSession> loaded = sessionFromRow(row)) {
                                      if (withMessages)
                                          loaded->messages = messages.take(loaded->id);
                                      snapshot.sessions.append(std::move(*loaded));
                                  }
                              });
        messages.clear(); // those of no conversation

        session.forEachCursor(QStringLiteral("SELECT id, body FROM conversation_drafts"), {}, [&](const AgentSQLCursor& row) {
            const auto id = row.uuid(0);
            const auto draft = decodeBody<ConversationDraftTask>(row.data(1), [](const QJsonObject& o) {
                return ConversationDraftTask::fromJson(o, DateEncoding::referenceSeconds);
            });
            if (id && draft)
                snapshot.drafts.insert(*id, *draft);
        });

        // Decoded after the read, off the connection.
        session.forEachCursor(QStringLiteral("SELECT session_id, body FROM conversation_panel_states"), {},
                              [&](const AgentSQLCursor& row) {
                                  const auto id = row.uuid(0);
                                  std::optional<QString> text = row.string(1); // a BLOB body is not a panel
                                  if (id && text)
                                      panelRows.push_back({*id, std::move(*text), row.data(1)->toByteArray(), std::nullopt});
                              });

        session.forEachCursor(QStringLiteral("SELECT session_id, text, covered_through_turn FROM conversation_summaries"), {},
                              [&](const AgentSQLCursor& row) {
                                  const auto id = row.uuid(0);
                                  const auto text = row.string(1);
                                  const auto covered = row.integer(2);
                                  if (id && text && covered)
                                      snapshot.summaries.insert(*id, SessionSummaryState{*text, *covered});
                              });

        session.forEachCursor(
            QStringLiteral("SELECT session_id, body FROM conversation_result_sets ORDER BY session_id, position"), {},
            [&](const AgentSQLCursor& row) {
                const auto id = row.uuid(0);
                const auto record = decodeBody<ConversationResultSetRecord>(row.data(1), ConversationResultSetRecord::fromJson);
                if (id && record)
                    snapshot.resultSets[*id].append(*record);
            });

        const QList<AgentSQLRow> active =
            session.query(QStringLiteral("SELECT value FROM agent_state WHERE key = 'active_session_id'"));
        if (!active.isEmpty()) {
            if (const auto text = active.first().string(QStringLiteral("value")))
                snapshot.activeSessionID = uuidFromString(*text);
        }
    });
    // Every conversation has a panel, and decoding its JSON is most of a start's read: many are
    // shared by a few threads, each taking the next when done; each result goes to its row's slot.
    const qsizetype workers =
        panelRows.size() < 512 ? 1 : std::clamp<qsizetype>(QThread::idealThreadCount(), 1, 4);
    std::atomic<size_t> next{0};
    const auto decodePanels = [&] {
        for (size_t i = next++; i < panelRows.size(); i = next++) {
            try {
                panelRows[i].panel = panelreader::decode(panelRows[i].bytes);
            } catch (const std::exception&) {
                // Read as no panel, as one that does not decode.
            }
        }
    };
    std::vector<std::thread> threads;
    for (qsizetype worker = 1; worker < workers; ++worker)
        threads.emplace_back(decodePanels);
    decodePanels();
    for (std::thread& thread : threads)
        thread.join();
    snapshot.panelStates.reserve(qsizetype(panelRows.size()));
    panelJSON.reserve(qsizetype(panelRows.size()));
    for (PanelRow& row : panelRows) {
        if (!row.panel)
            continue;
        snapshot.panelStates.insert(row.id, std::move(*row.panel));
        panelJSON.insert(row.id, std::move(row.text));
    }

    persisted_ = snapshot;
    persistedPanelJSON_ = panelJSON;
    persistedActive_ = snapshot.activeSessionID;
    return snapshot;
}

void AgentConversationStore::writeSessionRows(AgentSQLSession& db, const AgentConversationSnapshot& snapshot,
                                              const ConversationSession& current, const ConversationSession* previous,
                                              bool compareSummary, bool compareResultSets,
                                              const QHash<QUuid, QString>* panelJSON)
{
    // Spelt out only for a row that is written: most sessions of a save write none.
    std::optional<AgentSQLValue> sessionValue;
    const auto sessionID = [&]() -> const AgentSQLValue& {
        if (!sessionValue)
            sessionValue = AgentSQLValue::uuid(current.id);
        return *sessionValue;
    };

    if (!previous || sessionRowChanged(*previous, current)) {
        db.execute(QStringLiteral(
                       "INSERT INTO conversation_sessions(id, title, created_at, updated_at, draft_task_ids, pinned_at, archived_at, unread_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
                       "ON CONFLICT(id) DO UPDATE SET title = excluded.title, created_at = excluded.created_at,\n"
                       "    updated_at = excluded.updated_at, draft_task_ids = excluded.draft_task_ids,\n"
                       "    pinned_at = excluded.pinned_at, archived_at = excluded.archived_at,\n"
                       "    unread_at = excluded.unread_at"),
                   {sessionID(), current.title, AgentSQLValue::date(current.createdAt),
                    AgentSQLValue::date(current.updatedAt), draftTaskIDsText(current.draftTaskIDs),
                    AgentSQLValue::date(current.pinnedAt), AgentSQLValue::date(current.archivedAt),
                    AgentSQLValue::date(current.unreadAt)});
    }

    // Identical storage is identical content: sessions the engine did not touch share their
    // message list with the persisted copy and need no comparison.
    if (!previous || !previous->messages.isSharedWith(current.messages)) {
        QHash<QUuid, qsizetype> previousMessages;
        if (previous) {
            previousMessages.reserve(previous->messages.size());
            for (qsizetype i = 0; i < previous->messages.size(); ++i)
                previousMessages.insert(previous->messages.at(i).id, i);
        }
        QSet<QUuid> currentIDs;
        currentIDs.reserve(current.messages.size());
        for (const ConversationMessage& message : current.messages) {
            currentIDs.insert(message.id);
            const auto old = previousMessages.constFind(message.id);
            if (old == previousMessages.constEnd() || !(previous->messages.at(old.value()) == message))
                upsert(message, current.id, false, db);
        }
        if (previous) {
            for (const ConversationMessage& message : previous->messages) {
                if (!currentIDs.contains(message.id))
                    db.execute(QStringLiteral("DELETE FROM conversation_messages WHERE id = ?"), {AgentSQLValue::uuid(message.id)});
            }
        }
    }

    if (compareSummary || !previous) {
        const auto summary = snapshot.summaries.constFind(current.id);
        const auto previousSummary = persisted_.summaries.constFind(current.id);
        const bool hasSummary = summary != snapshot.summaries.constEnd();
        const bool hadSummary = previousSummary != persisted_.summaries.constEnd();
        if (hasSummary != hadSummary || (hasSummary && !(summary.value() == previousSummary.value()))) {
            if (hasSummary) {
                db.execute(QStringLiteral("INSERT INTO conversation_summaries(session_id, text, covered_through_turn) VALUES (?, ?, ?)\n"
                                          "ON CONFLICT(session_id) DO UPDATE SET text = excluded.text, covered_through_turn = excluded.covered_through_turn"),
                           {sessionID(), summary->text, AgentSQLValue(summary->coveredThroughTurn)});
            } else {
                db.execute(QStringLiteral("DELETE FROM conversation_summaries WHERE session_id = ?"), {sessionID()});
            }
        }
    }

    if (compareResultSets || !previous) {
        const QList<ConversationResultSetRecord> sets = snapshot.resultSets.value(current.id);
        if (sets != persisted_.resultSets.value(current.id)) {
            db.execute(QStringLiteral("DELETE FROM conversation_result_sets WHERE session_id = ?"), {sessionID()});
            for (qsizetype position = 0; position < sets.size(); ++position) {
                db.execute(QStringLiteral("INSERT ") + QStringLiteral("INTO conversation_result_sets(session_id, position, id, body) VALUES (?, ?, ?, ?)"),
                           {sessionID(), AgentSQLValue(static_cast<qint64>(position)), sets.at(position).id,
                            jsonbody::text(sets.at(position).toJson())});
            }
        }
    }

    if (panelJSON) {
        const auto panel = panelJSON->constFind(current.id);
        const auto previousPanel = persistedPanelJSON_.constFind(current.id);
        const bool hasPanel = panel != panelJSON->constEnd();
        const bool hadPanel = previousPanel != persistedPanelJSON_.constEnd();
        if (hasPanel != hadPanel || (hasPanel && panel.value() != previousPanel.value())) {
            if (hasPanel) {
                db.execute(QStringLiteral("INSERT INTO conversation_panel_states(session_id, body) VALUES (?, ?)\n"
                                          "ON CONFLICT(session_id) DO UPDATE SET body = excluded.body"),
                           {sessionID(), panel.value()});
            } else {
                db.execute(QStringLiteral("DELETE FROM conversation_panel_states WHERE session_id = ?"), {sessionID()});
            }
        }
    }
}

void AgentConversationStore::writeDraftsAndActive(AgentSQLSession& db, const AgentConversationSnapshot& snapshot)
{
    if (!snapshot.drafts.isSharedWith(persisted_.drafts)) {
        for (auto it = persisted_.drafts.constBegin(); it != persisted_.drafts.constEnd(); ++it) {
            if (!snapshot.drafts.contains(it.key()))
                db.execute(QStringLiteral("DELETE FROM conversation_drafts WHERE id = ?"), {AgentSQLValue::uuid(it.key())});
        }
        for (auto it = snapshot.drafts.constBegin(); it != snapshot.drafts.constEnd(); ++it) {
            const auto old = persisted_.drafts.constFind(it.key());
            if (old != persisted_.drafts.constEnd() && old.value() == it.value())
                continue;
            db.execute(QStringLiteral("INSERT INTO conversation_drafts(id, body) VALUES (?, ?)\n"
                                      "ON CONFLICT(id) DO UPDATE SET body = excluded.body"),
                       {AgentSQLValue::uuid(it.key()), jsonbody::text(it.value().toJson(DateEncoding::referenceSeconds))});
        }
    }

    if (snapshot.activeSessionID != persistedActive_) {
        if (!snapshot.activeSessionID) {
            db.execute(QStringLiteral("DELETE FROM agent_state WHERE key = 'active_session_id'"));
        } else {
            db.execute(QStringLiteral("INSERT INTO agent_state(key, value) VALUES ('active_session_id', ?)\n"
                                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                       {AgentSQLValue::uuid(*snapshot.activeSessionID)});
        }
    }
}

void AgentConversationStore::save(const AgentConversationSnapshot& snapshot)
{
    std::lock_guard lock(mutex_);
    saveComparingAll(snapshot);
}

void AgentConversationStore::save(const AgentConversationSnapshot& snapshot, const QSet<QUuid>& changedSessions)
{
    std::lock_guard lock(mutex_);
    if (!saveChanged(snapshot, changedSessions))
        saveComparingAll(snapshot);
}

bool AgentConversationStore::saveChanged(const AgentConversationSnapshot& snapshot, const QSet<QUuid>& changedSessions)
{
    // Each changed session is found in the snapshot and in the persisted copy by its identifier.
    // The changed ones are usually the most recent, near the front of both lists, so each scan stops
    // once it has found them all; only a session added or removed is looked for to the end. A save
    // names one or a few: their identifiers are compared directly, not looked up in a hash for
    // every session passed over.
    struct Changed {
        const ConversationSession* current = nullptr;
        qsizetype previous = -1; // its place in the persisted copy
    };
    QHash<QUuid, Changed> changed;
    changed.reserve(changedSessions.size());
    for (const QUuid& id : changedSessions)
        changed.insert(id, Changed{});
    const QList<QUuid> named(changedSessions.cbegin(), changedSessions.cend());
    const auto isNamed = [&](const QUuid& id) { return named.size() <= 8 ? named.contains(id) : changedSessions.contains(id); };
    qsizetype left = named.size();
    for (qsizetype i = 0; left > 0 && i < snapshot.sessions.size(); ++i) {
        const ConversationSession& session = snapshot.sessions.at(i);
        if (!isNamed(session.id))
            continue;
        if (Changed& entry = changed[session.id]; !entry.current) {
            entry.current = &session;
            --left;
        }
    }
    left = named.size();
    for (qsizetype i = 0; left > 0 && i < persisted_.sessions.size(); ++i) {
        const QUuid& id = persisted_.sessions.at(i).id;
        if (!isNamed(id))
            continue;
        if (Changed& entry = changed[id]; entry.previous < 0) {
            entry.previous = i;
            --left;
        }
    }
    // A list that does not add up (a session added or removed but not named, a copy this store
    // never read) is compared whole instead: nothing unnamed is ever left unsaved that way.
    qsizetype added = 0;
    qsizetype removed = 0;
    for (const Changed& entry : std::as_const(changed)) {
        added += entry.current && entry.previous < 0 ? 1 : 0;
        removed += !entry.current && entry.previous >= 0 ? 1 : 0;
    }
    if (snapshot.sessions.size() != persisted_.sessions.size() + added - removed)
        return false;
#ifndef NDEBUG
    assertUnchangedOutside(snapshot, changedSessions);
#endif

    QHash<QUuid, QString> panelJSON;
    for (auto it = changed.constBegin(); it != changed.constEnd(); ++it) {
        if (!it->current)
            continue;
        if (const auto panel = snapshot.panelStates.constFind(it.key()); panel != snapshot.panelStates.constEnd()) {
            if (const std::optional<QString> text = panelText(it.key(), panel.value()))
                panelJSON.insert(it.key(), *text);
        }
    }

    database_->transaction([&](AgentSQLSession& db) {
        for (auto it = changed.constBegin(); it != changed.constEnd(); ++it) {
            if (!it->current && it->previous >= 0)
                db.execute(QStringLiteral("DELETE FROM conversation_sessions WHERE id = ?"), {AgentSQLValue::uuid(it.key())});
        }
        for (auto it = changed.constBegin(); it != changed.constEnd(); ++it) {
            if (it->current)
                writeSessionRows(db, snapshot, *it->current, it->previous >= 0 ? &persisted_.sessions.at(it->previous) : nullptr,
                                 true, true, &panelJSON);
        }
        writeDraftsAndActive(db, snapshot);
    });

    // Committed. The persisted copy takes the changed sessions' rows in place and keeps the
    // rest: taking the snapshot's lists and maps whole would free the copy's old storage, and keep
    // the engine's storage shared so that its next change copies every session again; either is a
    // pass over every session.
    std::vector<qsizetype> gone;
    for (auto it = changed.constBegin(); it != changed.constEnd(); ++it) {
        const QUuid& id = it.key();
        if (it->current && it->previous >= 0)
            persisted_.sessions[it->previous] = *it->current;
        else if (it->current)
            persisted_.sessions.append(*it->current);
        else if (it->previous >= 0)
            gone.push_back(it->previous);
        // Written only where it differs: a map still shared with the engine's is copied by a write.
        const auto keep = [&](auto& persisted, const auto& given, const auto& same) {
            const auto found = given.constFind(id);
            const auto old = persisted.constFind(id);
            if (it->current && found != given.constEnd()) {
                if (old == persisted.constEnd() || !same(old.value(), found.value()))
                    persisted.insert(id, found.value());
            } else if (old != persisted.constEnd()) {
                persisted.remove(id);
            }
        };
        const auto equal = [](const auto& a, const auto& b) { return a == b; };
        keep(persisted_.panelStates, snapshot.panelStates, samePanel);
        keep(persisted_.summaries, snapshot.summaries, equal);
        keep(persisted_.resultSets, snapshot.resultSets, equal);
        if (const auto text = panelJSON.constFind(id); it->current && text != panelJSON.constEnd())
            persistedPanelJSON_.insert(id, text.value());
        else
            persistedPanelJSON_.remove(id);
        if (!it->current)
            panelTextCache_.remove(id);
    }
    std::sort(gone.begin(), gone.end(), std::greater<>());
    for (const qsizetype index : gone)
        persisted_.sessions.removeAt(index);
    persisted_.drafts = snapshot.drafts;
    persisted_.activeSessionID = snapshot.activeSessionID;
    persistedActive_ = snapshot.activeSessionID;
    return true;
}

#ifndef NDEBUG
void AgentConversationStore::assertUnchangedOutside(const AgentConversationSnapshot& snapshot,
                                                    const QSet<QUuid>& changedSessions) const
{
    // A session changed but not named would never be written: debug builds compare every other
    // session with the persisted copy, so a caller that forgets one fails its tests.
    QHash<QUuid, const ConversationSession*> previous;
    for (const ConversationSession& session : persisted_.sessions)
        previous.insert(session.id, &session);
    for (const ConversationSession& current : snapshot.sessions) {
        if (changedSessions.contains(current.id))
            continue;
        const ConversationSession* before = previous.value(current.id);
        const bool same = before && !sessionRowChanged(*before, current)
            && (before->messages.isSharedWith(current.messages) || before->messages == current.messages)
            && snapshot.summaries.value(current.id) == persisted_.summaries.value(current.id)
            && snapshot.resultSets.value(current.id) == persisted_.resultSets.value(current.id)
            && snapshot.panelStates.contains(current.id) == persisted_.panelStates.contains(current.id)
            && samePanel(snapshot.panelStates.value(current.id), persisted_.panelStates.value(current.id));
        Q_ASSERT_X(same, "AgentConversationStore::save", "a changed session was not named");
    }
}
#endif

void AgentConversationStore::saveComparingAll(const AgentConversationSnapshot& snapshot)
{
    // What changed is found from what the snapshot shares with the persisted copy: a container
    // the engine did not touch is the persisted one (its storage is shared), and so is every
    // session's message list it did not touch. Only the rest is compared.
    const QList<ConversationSession>& previousSessions = persisted_.sessions;
    // The sessions in the same order as persisted (the usual case): matched by place, none gone.
    bool aligned = snapshot.sessions.size() == previousSessions.size();
    for (qsizetype i = 0; aligned && i < snapshot.sessions.size(); ++i)
        aligned = snapshot.sessions.at(i).id == previousSessions.at(i).id;
    std::optional<QSet<QUuid>> liveIDs;
    const auto live = [&]() -> const QSet<QUuid>& {
        if (!liveIDs) {
            liveIDs.emplace();
            liveIDs->reserve(snapshot.sessions.size());
            for (const ConversationSession& session : snapshot.sessions)
                liveIDs->insert(session.id);
        }
        return *liveIDs;
    };
    QHash<QUuid, qsizetype> previousIndex;
    if (!aligned) {
        previousIndex.reserve(previousSessions.size());
        for (qsizetype i = 0; i < previousSessions.size(); ++i)
            previousIndex.insert(previousSessions.at(i).id, i);
    }

    const bool summariesShared = snapshot.summaries.isSharedWith(persisted_.summaries);
    const bool resultSetsShared = snapshot.resultSets.isSharedWith(persisted_.resultSets);
    // Panels are compared by their text; with the same panels and the same sessions there is none
    // to encode.
    const bool panelsUnchanged = aligned && snapshot.panelStates.isSharedWith(persisted_.panelStates);
    QHash<QUuid, QString> panelJSON;
    if (!panelsUnchanged) {
        for (auto it = snapshot.panelStates.constBegin(); it != snapshot.panelStates.constEnd(); ++it) {
            if (!live().contains(it.key()))
                continue;
            // A panel equal to the persisted one has the persisted text: no encoding.
            const auto old = persisted_.panelStates.constFind(it.key());
            const auto oldText = persistedPanelJSON_.constFind(it.key());
            if (old != persisted_.panelStates.constEnd() && oldText != persistedPanelJSON_.constEnd()
                && samePanel(old.value(), it.value())) {
                panelJSON.insert(it.key(), oldText.value());
            } else if (const std::optional<QString> text = panelText(it.key(), it.value())) {
                panelJSON.insert(it.key(), *text);
            }
        }
    }

    database_->transaction([&](AgentSQLSession& db) {
        if (!aligned) {
            for (const ConversationSession& previous : previousSessions) {
                if (!live().contains(previous.id))
                    db.execute(QStringLiteral("DELETE FROM conversation_sessions WHERE id = ?"), {AgentSQLValue::uuid(previous.id)});
            }
        }

        for (qsizetype index = 0; index < snapshot.sessions.size(); ++index) {
            const ConversationSession& current = snapshot.sessions.at(index);
            const ConversationSession* previous = nullptr;
            if (aligned) {
                previous = &previousSessions.at(index);
            } else if (const auto found = previousIndex.constFind(current.id); found != previousIndex.constEnd()) {
                previous = &previousSessions.at(found.value());
            }
            writeSessionRows(db, snapshot, current, previous, !summariesShared, !resultSetsShared,
                             panelsUnchanged ? nullptr : &panelJSON);
        }
        writeDraftsAndActive(db, snapshot);
    });

    // Committed: the database now holds the snapshot, minus entries of sessions it does not list.
    // With the same sessions, a map the snapshot shares with the persisted copy holds none of
    // those; another map is filtered (copied) only when it holds one.
    const auto keepLive = [&](auto& persisted, const auto& given) {
        if (aligned && given.isSharedWith(persisted))
            return;
        bool allLive = true;
        for (auto it = given.constBegin(); allLive && it != given.constEnd(); ++it)
            allLive = live().contains(it.key());
        persisted = given;
        if (allLive)
            return;
        persisted.removeIf([&](const auto& entry) { return !live().contains(entry.key()); });
    };
    persisted_.sessions = snapshot.sessions;
    persisted_.drafts = snapshot.drafts;
    persisted_.activeSessionID = snapshot.activeSessionID;
    keepLive(persisted_.panelStates, snapshot.panelStates);
    keepLive(persisted_.summaries, snapshot.summaries);
    keepLive(persisted_.resultSets, snapshot.resultSets);
    persistedActive_ = snapshot.activeSessionID;
    if (!panelsUnchanged) {
        persistedPanelJSON_ = std::move(panelJSON);
        panelTextCache_.removeIf([&](const QHash<QUuid, PanelText>::iterator& it) { return !live().contains(it.key()); });
    }
}

QSet<QUuid> AgentConversationStore::persistedMessageIDs()
{
    std::lock_guard lock(mutex_);
    QSet<QUuid> ids;
    for (const ConversationSession& session : std::as_const(persisted_.sessions)) {
        for (const ConversationMessage& message : session.messages)
            ids.insert(message.id);
    }
    return ids;
}

bool AgentConversationStore::importLegacy(const AgentConversationSnapshot& snapshot, const QString& marker)
{
    std::lock_guard lock(mutex_);
    const QString key = QStringLiteral("legacy_import:") + marker;
    return database_->transaction([&](AgentSQLSession& db) {
        if (!db.query(QStringLiteral("SELECT 1 FROM agent_state WHERE key = ?"), {key}).isEmpty())
            return false;
        for (const ConversationSession& session : snapshot.sessions) {
            const AgentSQLValue sessionID = AgentSQLValue::uuid(session.id);
            // Every field the file holds: an upgrade that dropped the archive marks brought archived
            // conversations back into the list, and lost pins and unread marks.
            db.execute(QStringLiteral("INSERT OR IGNORE INTO conversation_sessions(id, title, created_at, updated_at, draft_task_ids, pinned_at, archived_at, unread_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                       {sessionID, session.title, AgentSQLValue::date(session.createdAt),
                        AgentSQLValue::date(session.updatedAt), draftTaskIDsText(session.draftTaskIDs),
                        AgentSQLValue::date(session.pinnedAt), AgentSQLValue::date(session.archivedAt),
                        AgentSQLValue::date(session.unreadAt)});
            for (const ConversationMessage& message : session.messages)
                upsert(message, session.id, true, db);
            if (const auto summary = snapshot.summaries.constFind(session.id); summary != snapshot.summaries.constEnd()) {
                db.execute(QStringLiteral("INSERT OR IGNORE INTO conversation_summaries(session_id, text, covered_through_turn) VALUES (?, ?, ?)"),
                           {sessionID, summary->text, AgentSQLValue(summary->coveredThroughTurn)});
            }
            if (const auto panel = snapshot.panelStates.constFind(session.id); panel != snapshot.panelStates.constEnd()) {
                db.execute(QStringLiteral("INSERT OR IGNORE INTO conversation_panel_states(session_id, body) VALUES (?, ?)"),
                           {sessionID, jsonbody::text(panel->toJson())});
            }
            if (db.query(QStringLiteral("SELECT 1 FROM conversation_result_sets WHERE session_id = ?"), {sessionID}).isEmpty()) {
                const QList<ConversationResultSetRecord> sets = snapshot.resultSets.value(session.id);
                for (qsizetype position = 0; position < sets.size(); ++position) {
                    db.execute(QStringLiteral("INSERT ") + QStringLiteral("OR IGNORE ")
                                   + QStringLiteral("INTO conversation_result_sets(session_id, position, id, body) VALUES (?, ?, ?, ?)"),
                               {sessionID, AgentSQLValue(static_cast<qint64>(position)), sets.at(position).id,
                                jsonbody::text(sets.at(position).toJson())});
                }
            }
        }
        for (auto it = snapshot.drafts.constBegin(); it != snapshot.drafts.constEnd(); ++it) {
            db.execute(QStringLiteral("INSERT OR IGNORE INTO conversation_drafts(id, body) VALUES (?, ?)"),
                       {AgentSQLValue::uuid(it.key()), jsonbody::text(it.value().toJson(DateEncoding::referenceSeconds))});
        }
        if (snapshot.activeSessionID) {
            db.execute(QStringLiteral("INSERT OR IGNORE INTO agent_state(key, value) VALUES ('active_session_id', ?)"),
                       {AgentSQLValue::uuid(*snapshot.activeSessionID)});
        }
        db.execute(QStringLiteral("INSERT INTO agent_state(key, value) VALUES (?, ?)"),
                   {key, dates::toIso8601(clock_.now())});
        return true;
    });
}

} // namespace vesk
