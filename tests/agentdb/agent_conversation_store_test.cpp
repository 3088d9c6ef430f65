#include "core/agentdb/agent_conversation_store.h"
#include "core/agentdb/agent_schema.h"
#include "core/base/json_strict.h"
#include "core/base/uuid.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vesk;

namespace {

QDateTime at(qint64 seconds)
{
    return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + seconds * 1000 + 250, Qt::UTC);
}

ConversationMessage message(ConversationMessage::Role role, const QString& text, qint64 when)
{
    ConversationMessage m;
    m.id = QUuid::createUuid();
    m.role = role;
    m.text = text;
    m.createdAt = at(when);
    return m;
}

ConversationSession session(const QString& title, int messages)
{
    ConversationSession s;
    s.id = QUuid::createUuid();
    s.title = title;
    s.createdAt = at(0);
    s.updatedAt = at(1);
    for (int i = 0; i < messages; ++i)
        s.messages.append(message(i % 2 ? ConversationMessage::Role::vesk : ConversationMessage::Role::user,
                                  QStringLiteral("%1 #%2").arg(title).arg(i), i));
    return s;
}

ConversationResultSetRecord resultSet(const QString& id)
{
    return ConversationResultSetRecord{id, QStringLiteral("today"),
                                       {{WorkItemReference::Source::timeline, QStringLiteral("a")}},
                                       {{WorkItemReference::Source::timeline, QStringLiteral("a")}}, 1, 0};
}

// A snapshot that uses every kind of row.
AgentConversationSnapshot richSnapshot()
{
    AgentConversationSnapshot snapshot;
    ConversationSession first = session(QStringLiteral("周报"), 3);
    ConversationMessage& reply = first.messages[1];
    reply.text = QStringLiteral("含 NUL 的") + QChar(u'\0') + QStringLiteral("回复");
    reply.recommendedRefs = QList<WorkItemReference>{{WorkItemReference::Source::suggestion, QStringLiteral("s1")}};
    reply.quotedMessageID = first.messages[0].id;
    reply.quotedSnippet = QStringLiteral("quoted");
    reply.turn = 4;
    reply.origin = ConversationMessage::Origin::externalAgent;
    reply.stopReason = ConversationAgentStopReason::cancelled;
    first.messages[2].runID = QStringLiteral("run-7");
    first.pinnedAt = at(5);
    first.unreadAt = at(6);
    ConversationDraftTask draft;
    draft.id = QUuid::createUuid();
    draft.title = QStringLiteral("draft");
    draft.scheduledAt = at(9);
    draft.executor = ConversationDraftTask::Executor::agent;
    draft.agentName = QStringLiteral("Qoder");
    first.draftTaskIDs = {draft.id};
    ConversationSession second = session(QStringLiteral("second"), 2);
    second.archivedAt = at(7);

    snapshot.sessions = {first, second};
    snapshot.drafts.insert(draft.id, draft);
    snapshot.activeSessionID = first.id;
    ConversationPanelState panel;
    panel.replaceRecommendations({{WorkItemReference::Source::timeline, QStringLiteral("t1")}}, {});
    panel.lastQuery = WorkContextQueryIntent::queryAll;
    snapshot.panelStates.insert(first.id, panel);
    snapshot.summaries.insert(first.id, SessionSummaryState{QStringLiteral("summary"), 3});
    snapshot.resultSets.insert(first.id, {resultSet(QStringLiteral("r1")), resultSet(QStringLiteral("r2"))});
    return snapshot;
}

void sortSessions(AgentConversationSnapshot& snapshot)
{
    std::sort(snapshot.sessions.begin(), snapshot.sessions.end(),
              [](const ConversationSession& a, const ConversationSession& b) { return a.id < b.id; });
}

void expectSameContent(AgentConversationSnapshot loaded, AgentConversationSnapshot expected)
{
    sortSessions(loaded);
    sortSessions(expected);
    EXPECT_EQ(loaded.sessions, expected.sessions);
    EXPECT_EQ(loaded.drafts, expected.drafts);
    EXPECT_EQ(loaded.activeSessionID, expected.activeSessionID);
    EXPECT_EQ(loaded.summaries, expected.summaries);
    EXPECT_EQ(loaded.resultSets, expected.resultSets);
    EXPECT_EQ(loaded.panelStates.keys(), expected.panelStates.keys());
    for (auto it = expected.panelStates.constBegin(); it != expected.panelStates.constEnd(); ++it)
        EXPECT_EQ(loaded.panelStates.value(it.key()).toJson(), it.value().toJson());
}

class ConversationStoreTest : public ::testing::Test {
protected:
    void SetUp() override { db = AgentDatabase::open(dir.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations()); }

    qint64 count(const QString& table, const QString& where = QString())
    {
        return db->read([&](AgentSQLSession& s) {
            return *s.query(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
                        .at(0)
                        .integer(QStringLiteral("n"));
        });
    }
    void sql(const QString& text, const QList<AgentSQLValue>& values = {})
    {
        db->read([&](AgentSQLSession& s) { s.execute(text, values); });
    }
    // Rows written by one save (inserts, updates and deletes, cascades included).
    qint64 rowsWrittenBy(AgentConversationStore& store, const AgentConversationSnapshot& snapshot)
    {
        const qint64 before = db->totalChanges();
        store.save(snapshot);
        return db->totalChanges() - before;
    }

    test::TempDir dir;
    ManualClock clock;
    std::shared_ptr<AgentDatabase> db;
};

} // namespace

TEST_F(ConversationStoreTest, EmptyDatabaseLoadsTheEmptySnapshot)
{
    AgentConversationStore store(db, clock);
    const AgentConversationSnapshot loaded = store.load();
    EXPECT_TRUE(loaded.sessions.isEmpty());
    EXPECT_TRUE(loaded.drafts.isEmpty());
    EXPECT_TRUE(loaded.panelStates.isEmpty());
    EXPECT_FALSE(loaded.activeSessionID);
}

// Everything the conversation showed is read back as it was, the files attached to a message too.
TEST_F(ConversationStoreTest, SavedSnapshotLoadsBackWithItsAttachments)
{
    AgentConversationSnapshot snapshot = richSnapshot();
    ConversationAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.fileName = QStringLiteral("a.txt");
    attachment.text = QStringLiteral("x");
    ConversationAttachment image;
    image.id = QUuid::createUuid();
    image.fileName = QStringLiteral("截图.jpg");
    image.imageData = QByteArray("\xff\xd8jpeg", 6);
    image.byteCount = 6;
    image.imageWidth = 2;
    image.imageHeight = 1;
    snapshot.sessions[0].messages[0].attachments = QList<ConversationAttachment>{attachment, image};
    const AgentConversationSnapshot expected = snapshot;

    AgentConversationStore(db, clock).save(snapshot);
    AgentConversationStore reader(db, clock);
    expectSameContent(reader.load(), expected);
    // The text kept everything after its U+0000.
    EXPECT_EQ(count(QStringLiteral("conversation_messages"), QStringLiteral("length(CAST(text AS BLOB)) = %1").arg(expected.sessions[0].messages[1].text.toUtf8().size())), 1);
}

TEST_F(ConversationStoreTest, SavingWhatWasLoadedWritesNothingAndOneNewMessageWritesOneRow)
{
    AgentConversationStore(db, clock).save(richSnapshot());
    AgentConversationStore store(db, clock);
    AgentConversationSnapshot snapshot = store.load();
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 0);

    snapshot.sessions[0].messages.append(message(ConversationMessage::Role::user, QStringLiteral("new"), 50));
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 1);
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 0);

    // Editing an older message updates its row in place: it keeps its position.
    const QUuid edited = snapshot.sessions[0].messages[0].id;
    snapshot.sessions[0].messages[0].text = QStringLiteral("edited");
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 1);
    const AgentConversationSnapshot reloaded = AgentConversationStore(db, clock).load();
    const auto loadedSession = std::find_if(reloaded.sessions.begin(), reloaded.sessions.end(),
                                            [&](const ConversationSession& s) { return s.id == snapshot.sessions[0].id; });
    ASSERT_NE(loadedSession, reloaded.sessions.end());
    EXPECT_EQ(loadedSession->messages.first().id, edited);
    EXPECT_EQ(loadedSession->messages.first().text, QStringLiteral("edited"));
    EXPECT_EQ(loadedSession->messages.size(), 4);
}

// A save that names the sessions it changed writes what changed in those (row, messages, panel,
// summary, result sets, a session added or removed) and reads back as a save comparing everything;
// a list that does not add up with the names is compared whole, so nothing is left unsaved.
TEST_F(ConversationStoreTest, ASaveNamingTheChangedSessionsStoresWhatChangedInThem)
{
    AgentConversationStore(db, clock).save(richSnapshot());
    AgentConversationStore store(db, clock);
    AgentConversationSnapshot snapshot = store.load();
    const QUuid first = snapshot.sessions[0].id;
    const QUuid second = snapshot.sessions[1].id;

    const auto namedSave = [&](const QSet<QUuid>& named) {
        const qint64 before = db->totalChanges();
        store.save(snapshot, named);
        return db->totalChanges() - before;
    };
    EXPECT_EQ(namedSave({}), 0);
    snapshot.sessions[0].messages.append(message(ConversationMessage::Role::user, QStringLiteral("new"), 50));
    snapshot.sessions[0].title = QStringLiteral("renamed");
    EXPECT_EQ(namedSave({first}), 2);
    EXPECT_EQ(namedSave({first, second}), 0);

    ConversationPanelState panel = snapshot.panelStates.value(second);
    panel.lastQuery = WorkContextQueryIntent::queryUrgent;
    snapshot.panelStates.insert(second, panel);
    snapshot.summaries.insert(second, SessionSummaryState{QStringLiteral("second summary"), 2});
    snapshot.resultSets.remove(first);
    snapshot.sessions.move(1, 0);
    EXPECT_EQ(namedSave({first, second}), 1 + 1 + 2);
    expectSameContent(AgentConversationStore(db, clock).load(), snapshot);

    // Added and removed by name; then one added without its name, which the count gives away.
    ConversationSession added = session(QStringLiteral("added"), 1);
    snapshot.sessions.prepend(added);
    snapshot.sessions.removeIf([&](const ConversationSession& s) { return s.id == second; });
    snapshot.panelStates.remove(second);
    snapshot.summaries.remove(second);
    store.save(snapshot, {added.id, second});
    expectSameContent(AgentConversationStore(db, clock).load(), snapshot);
    ConversationSession unnamed = session(QStringLiteral("unnamed"), 2);
    snapshot.sessions.append(unnamed);
    store.save(snapshot, {});
    expectSameContent(AgentConversationStore(db, clock).load(), snapshot);
    EXPECT_EQ(count(QStringLiteral("conversation_sessions")), 3);
}

// Start reads the conversations without their messages; one conversation's are read when it opens.
// A save in between must neither lose the unread messages nor write them again.
TEST_F(ConversationStoreTest, MessagesAreReadPerConversationAndAreSafeBeforeThat)
{
    const AgentConversationSnapshot stored = richSnapshot();
    AgentConversationStore(db, clock).save(stored);
    AgentConversationStore store(db, clock);
    AgentConversationSnapshot snapshot = store.loadSessions();
    ASSERT_EQ(snapshot.sessions.size(), 2);
    for (const ConversationSession& s : snapshot.sessions)
        EXPECT_TRUE(s.messages.isEmpty());
    EXPECT_EQ(snapshot.drafts, stored.drafts);
    EXPECT_EQ(snapshot.summaries, stored.summaries);
    EXPECT_EQ(snapshot.activeSessionID, stored.activeSessionID);
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 0);

    const qsizetype first = snapshot.sessions[0].id == stored.sessions[0].id ? 0 : 1;
    const qsizetype second = 1 - first;
    // A message added to a conversation whose messages were not read yet: written, nothing deleted.
    snapshot.sessions[second].messages.append(message(ConversationMessage::Role::vesk, QStringLiteral("receipt"), 60));
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 1);
    EXPECT_EQ(count(QStringLiteral("conversation_messages")), 6);

    // Read in stored order, every field; afterwards a save compares against them.
    snapshot.sessions[first].messages = store.loadMessages(stored.sessions[0].id);
    EXPECT_EQ(snapshot.sessions[first].messages, stored.sessions[0].messages);
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 0);
    snapshot.sessions[first].messages.removeFirst();
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 1);

    const QList<ConversationMessage> secondMessages = store.loadMessages(stored.sessions[1].id);
    ASSERT_EQ(secondMessages.size(), 3);
    EXPECT_EQ(secondMessages.last().text, QStringLiteral("receipt"));
    EXPECT_TRUE(store.loadMessages(QUuid::createUuid()).isEmpty());
}

TEST_F(ConversationStoreTest, UpdatingASessionRowKeepsEverythingThatReferencesIt)
{
    AgentConversationStore store(db, clock);
    AgentConversationSnapshot snapshot = richSnapshot();
    store.save(snapshot);
    const QUuid id = snapshot.sessions[0].id;
    const QString where = QStringLiteral("session_id = '%1'").arg(uuidString(id));
    // Rows of other stores that reference the session.
    sql(QStringLiteral("INSERT INTO operation_log(id, session_id, batch_id, kind, source, title, object_kind, object_id, changes, created_at) VALUES ('op', ?, 'b', 'edit', 'model', 't', 'timelineItem', 'x', '[]', 0)"),
        {AgentSQLValue::uuid(id)});
    sql(QStringLiteral("INSERT INTO turn_traces(turn_id, session_id, created_at, stop_reason, body) VALUES ('t', ?, 0, 'completed', '{}')"),
        {AgentSQLValue::uuid(id)});

    snapshot.sessions[0].title = QStringLiteral("renamed");
    snapshot.sessions[0].pinnedAt.reset();
    snapshot.sessions[0].archivedAt = at(99);
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 1); // only the session row

    EXPECT_EQ(count(QStringLiteral("conversation_messages"), where), 3);
    EXPECT_EQ(count(QStringLiteral("conversation_summaries"), where), 1);
    EXPECT_EQ(count(QStringLiteral("conversation_panel_states"), where), 1);
    EXPECT_EQ(count(QStringLiteral("conversation_result_sets"), where), 2);
    EXPECT_EQ(count(QStringLiteral("operation_log"), where), 1);
    EXPECT_EQ(count(QStringLiteral("turn_traces"), where), 1);
    expectSameContent(AgentConversationStore(db, clock).load(), snapshot);
}

TEST_F(ConversationStoreTest, DiffWritesExactlyTheChangedRows)
{
    AgentConversationStore store(db, clock);
    AgentConversationSnapshot snapshot = richSnapshot();
    store.save(snapshot);
    const QUuid first = snapshot.sessions[0].id;

    // Summary cleared, then set again.
    snapshot.summaries.remove(first);
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 1);
    EXPECT_EQ(count(QStringLiteral("conversation_summaries")), 0);
    snapshot.summaries.insert(first, SessionSummaryState{QStringLiteral("again"), 5});
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 1);

    // [A, B] -> [B]: both rows deleted, B inserted at position 0.
    snapshot.resultSets[first] = {resultSet(QStringLiteral("r2"))};
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 3);
    const auto rows = db->read([](AgentSQLSession& s) { return s.query(QStringLiteral("SELECT position, id FROM conversation_result_sets")); });
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).integer(QStringLiteral("position")), 0);
    EXPECT_EQ(rows.at(0).string(QStringLiteral("id")), QStringLiteral("r2"));

    // A panel of a session that is not listed is neither written nor remembered.
    snapshot.panelStates.insert(QUuid::createUuid(), ConversationPanelState());
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 0);

    // The active session: cleared deletes the row; the same value again writes nothing.
    snapshot.activeSessionID.reset();
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 1);
    EXPECT_EQ(count(QStringLiteral("agent_state"), QStringLiteral("key = 'active_session_id'")), 0);
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 0);
    snapshot.activeSessionID = first;
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 1);

    // Unread alone rewrites only the session row; a dropped draft deletes its row.
    snapshot.sessions[1].unreadAt = at(70);
    snapshot.drafts.clear();
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 2);

    // A removed session goes with one statement, its rows cascading with it.
    snapshot.sessions.removeFirst();
    store.save(snapshot);
    const QString where = QStringLiteral("session_id = '%1'").arg(uuidString(first));
    for (const char* table : {"conversation_messages", "conversation_panel_states", "conversation_summaries", "conversation_result_sets"})
        EXPECT_EQ(count(QString::fromLatin1(table), where), 0) << table;
    EXPECT_EQ(count(QStringLiteral("conversation_sessions")), 1);
}

// The diff is taken from what the snapshot shares with the persisted copy: a new order alone
// writes nothing, and a session taken out and put back (its panel, summary and result sets still in
// the engine's maps) is written back whole, though the maps themselves never changed.
TEST_F(ConversationStoreTest, ReorderedAndReAddedSessionsAreSavedRight)
{
    AgentConversationStore store(db, clock);
    const AgentConversationSnapshot snapshot = richSnapshot();
    store.save(snapshot);

    AgentConversationSnapshot reordered = snapshot;
    std::reverse(reordered.sessions.begin(), reordered.sessions.end());
    EXPECT_EQ(rowsWrittenBy(store, reordered), 0);

    AgentConversationSnapshot removed = snapshot;
    removed.sessions.removeFirst();
    store.save(removed);
    EXPECT_EQ(count(QStringLiteral("conversation_summaries")), 0);
    EXPECT_EQ(count(QStringLiteral("conversation_panel_states")), 0);
    store.save(snapshot);
    expectSameContent(AgentConversationStore(db, clock).load(), snapshot);
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 0);
}

// Saves of many conversations, each changing rows of other sessions in one go, write exactly those
// rows, each under its own session, and the database reads back as the snapshot in memory.
TEST_F(ConversationStoreTest, SavesWriteOnlyTheChangedConversationsUnderTheirOwnIDs)
{
    AgentConversationStore store(db, clock);
    AgentConversationSnapshot snapshot;
    for (int i = 0; i < 12; ++i)
        snapshot.sessions.append(session(QStringLiteral("c%1").arg(i), 2));
    store.save(snapshot);
    const auto idOf = [&](int index) { return snapshot.sessions.at(index).id; };

    for (int round = 0; round < 3; ++round) {
        const int a = round * 4;
        snapshot.sessions[a + 1].messages.append(message(ConversationMessage::Role::user, QStringLiteral("new %1").arg(round), 40));
        snapshot.summaries.insert(idOf(a + 2), SessionSummaryState{QStringLiteral("summary %1").arg(round), round + 1});
        snapshot.sessions[a + 3].title = QStringLiteral("renamed %1").arg(round);
        ConversationPanelState panel;
        panel.replaceRecommendations({{WorkItemReference::Source::timeline, QStringLiteral("p%1").arg(round)}}, {});
        snapshot.panelStates.insert(idOf(a + 3), panel);
        EXPECT_EQ(rowsWrittenBy(store, snapshot), 4) << round;
        EXPECT_EQ(count(QStringLiteral("conversation_summaries"),
                        QStringLiteral("session_id = '%1'").arg(uuidString(idOf(a + 2)))), 1);
        EXPECT_EQ(count(QStringLiteral("conversation_panel_states"),
                        QStringLiteral("session_id = '%1'").arg(uuidString(idOf(a + 3)))), 1);
        expectSameContent(AgentConversationStore(db, clock).load(), snapshot);
    }
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 0);
}

TEST_F(ConversationStoreTest, FailedSaveChangesNeitherTheDatabaseNorThePersistedCopy)
{
    AgentConversationStore store(db, clock);
    AgentConversationSnapshot snapshot = richSnapshot();
    store.save(snapshot);
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON conversation_drafts BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    snapshot.sessions[0].messages.append(message(ConversationMessage::Role::user, QStringLiteral("kept in memory"), 60));
    ConversationDraftTask draft;
    draft.id = QUuid::createUuid();
    draft.title = QStringLiteral("second draft");
    snapshot.drafts.insert(draft.id, draft);
    try {
        store.save(snapshot);
        FAIL() << "the save should fail";
    } catch (const AgentDatabaseError& error) {
        EXPECT_EQ(error.kind(), AgentDatabaseError::Kind::sqlFailed);
    }
    EXPECT_EQ(count(QStringLiteral("conversation_messages")), 5); // the message insert was rolled back

    sql(QStringLiteral("DROP TRIGGER refuse"));
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 2); // the message and the draft, written again
    expectSameContent(AgentConversationStore(db, clock).load(), snapshot);
}

TEST_F(ConversationStoreTest, FirstSaveWithoutLoadWritesAllAndDeletesNothing)
{
    const AgentConversationSnapshot older = richSnapshot();
    AgentConversationStore(db, clock).save(older);
    AgentConversationSnapshot other;
    other.sessions = {session(QStringLiteral("other"), 2)};
    AgentConversationStore fresh(db, clock);
    EXPECT_EQ(rowsWrittenBy(fresh, other), 3);
    EXPECT_EQ(count(QStringLiteral("conversation_sessions")), 3);
    EXPECT_EQ(count(QStringLiteral("conversation_drafts")), 1);
}

TEST_F(ConversationStoreTest, DamagedRowsAreLeftOutAndTheRestLoads)
{
    const QString s = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");
    const QString orphan = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000009");
    const auto id = [](int n) { return QStringLiteral("BBBBBBBB-0000-0000-0000-%1").arg(n, 12, 10, QChar(u'0')); };
    sql(QStringLiteral("PRAGMA foreign_keys = OFF"));
    sql(QStringLiteral("INSERT INTO conversation_sessions(id, title, created_at, updated_at, draft_task_ids, pinned_at) VALUES (?, 't', 1, 2, 'not json', NULL)"), {s});
    sql(QStringLiteral("INSERT INTO conversation_sessions(id, title, created_at, updated_at) VALUES ('not an id', 't', 1, 2)"));
    const QList<QList<AgentSQLValue>> messages{
        {id(1), s, "user", "first", AgentSQLValue(10), AgentSQLValue(), AgentSQLValue(2)},
        {id(2), s, "bot", "unknown role", AgentSQLValue(11), AgentSQLValue(), AgentSQLValue()},
        {id(3), s, "vesk", "bad refs", AgentSQLValue(12.5), "not a list", AgentSQLValue(2.5)},
        {id(4), s, "vesk", AgentSQLValue::blob("blob text"), AgentSQLValue(13), AgentSQLValue(), AgentSQLValue()},
        {id(5), orphan, "user", "no session", AgentSQLValue(14), AgentSQLValue(), AgentSQLValue()},
        {id(6), s, "user", "last", AgentSQLValue(15), "[{\"source\":\"timeline\",\"id\":\"x\"}]", AgentSQLValue()},
    };
    for (const auto& values : messages)
        sql(QStringLiteral("INSERT INTO conversation_messages(id, session_id, role, text, created_at, recommended_refs, turn) VALUES (?, ?, ?, ?, ?, ?, ?)"), values);
    // Attachments that do not decode are left out; the message still loads.
    sql(QStringLiteral("UPDATE conversation_messages SET attachments = '[{\"id\":1}]' WHERE id = ?"), {id(6)});
    sql(QStringLiteral("INSERT INTO conversation_summaries(session_id, text, covered_through_turn) VALUES (?, 'real turn', 2.5)"), {s});
    sql(QStringLiteral("INSERT INTO conversation_panel_states(session_id, body) VALUES (?, ?)"),
        {s, AgentSQLValue::blob(json::strict::compact(ConversationPanelState().toJson()))});
    for (int position : {2, 0, 1})
        sql(QStringLiteral("INSERT INTO conversation_result_sets(session_id, position, id, body) VALUES (?, ?, ?, ?)"),
            {s, AgentSQLValue(position), QStringLiteral("r%1").arg(position), QString::fromUtf8(json::strict::compact(resultSet(QStringLiteral("r%1").arg(position)).toJson()))});
    sql(QStringLiteral("INSERT INTO conversation_drafts(id, body) VALUES (?, '{\"id\":1}')"), {id(7)});
    sql(QStringLiteral("INSERT INTO agent_state(key, value) VALUES ('active_session_id', 'nope')"));
    sql(QStringLiteral("PRAGMA foreign_keys = ON"));

    const AgentConversationSnapshot loaded = AgentConversationStore(db, clock).load();
    ASSERT_EQ(loaded.sessions.size(), 1);
    const ConversationSession& loadedSession = loaded.sessions.first();
    EXPECT_TRUE(loadedSession.draftTaskIDs.isEmpty());
    EXPECT_FALSE(loadedSession.isPinned());
    QStringList texts;
    for (const auto& m : loadedSession.messages)
        texts.append(m.text);
    EXPECT_EQ(texts, (QStringList{"first", "bad refs", "last"}));
    EXPECT_EQ(loadedSession.messages[0].turn, 2);
    EXPECT_FALSE(loadedSession.messages[1].recommendedRefs);
    EXPECT_FALSE(loadedSession.messages[1].turn); // a REAL is no turn number
    EXPECT_EQ(loadedSession.messages[1].createdAt, QDateTime::fromMSecsSinceEpoch(12'500, Qt::UTC));
    EXPECT_EQ(loadedSession.messages[2].recommendedRefs->size(), 1);
    EXPECT_FALSE(loadedSession.messages[2].attachments);
    EXPECT_TRUE(loaded.summaries.isEmpty());
    EXPECT_TRUE(loaded.panelStates.isEmpty());
    EXPECT_TRUE(loaded.drafts.isEmpty());
    EXPECT_FALSE(loaded.activeSessionID);
    QStringList sets;
    for (const auto& record : loaded.resultSets.value(*uuidFromString(s)))
        sets.append(record.id);
    EXPECT_EQ(sets, (QStringList{"r0", "r1", "r2"}));
}

// The whole read takes the messages a page at a time. Conversations written in turns interleave
// their rows, deleted rows leave gaps and a damaged row is skipped: whatever the page size, every
// conversation gets exactly its messages in order, as one whole query and its own index give them.
TEST_F(ConversationStoreTest, PagedWholeReadReturnsWhatOneWholeQueryReturns)
{
    AgentConversationSnapshot snapshot;
    for (int s = 0; s < 3; ++s)
        snapshot.sessions.append(session(QStringLiteral("对话 %1").arg(s), 0));
    snapshot.sessions.append(session(QStringLiteral("empty"), 0));
    AgentConversationStore writer(db, clock);
    for (int round = 0; round < 3; ++round) {
        for (int s = 0; s < 3; ++s) {
            if (round > s) // conversation s takes part in the first s + 1 turns
                continue;
            for (int i = 0; i < 2; ++i)
                snapshot.sessions[s].messages.append(
                    message(ConversationMessage::Role::user, QStringLiteral("第 %1 轮 %2").arg(round).arg(i), round * 10 + i));
        }
        writer.save(snapshot);
    }
    snapshot.sessions[2].messages.removeAt(0); // gaps in the row order
    snapshot.sessions[1].messages.removeAt(3);
    writer.save(snapshot);
    const QUuid damagedID = snapshot.sessions[1].messages.at(1).id;
    sql(QStringLiteral("UPDATE conversation_messages SET role = 'nobody' WHERE id = ?"), {AgentSQLValue::uuid(damagedID)});
    snapshot.sessions[1].messages.removeAt(1);
    const qint64 rows = count(QStringLiteral("conversation_messages"));
    ASSERT_EQ(rows, 2 + 3 + 5); // the damaged row included

    const AgentConversationSnapshot whole = AgentConversationStore(db, clock).load(rows + 1);
    expectSameContent(whole, snapshot);
    AgentConversationStore byIndex(db, clock);
    byIndex.loadSessions();
    for (const ConversationSession& s : snapshot.sessions)
        EXPECT_EQ(byIndex.loadMessages(s.id), s.messages) << qPrintable(s.title);
    for (const qsizetype pageRows : {1, 2, 3, 5, 7, 8, 9}) {
        AgentConversationStore store(db, clock);
        const AgentConversationSnapshot paged = store.load(pageRows);
        EXPECT_EQ(paged.sessions, whole.sessions) << "page of " << pageRows;
        // What it read is what a save compares with: nothing to write.
        EXPECT_EQ(rowsWrittenBy(store, paged), 0) << "page of " << pageRows;
    }
}

// Each field a message may leave out is read back absent, present and empty, or present with a
// value, in every combination with its neighbours, whatever the page size; what was read is what
// a save compares with.
TEST_F(ConversationStoreTest, EveryOptionalFieldOfAMessageReadsBackAsSaved)
{
    ConversationAttachment file;
    file.id = QUuid::createUuid();
    file.fileName = QStringLiteral("纪要.txt");
    file.text = QStringLiteral("x");
    ConversationSession s = session(QStringLiteral("fields"), 0);
    for (int i = 0; i < 9; ++i) {
        ConversationMessage m = message(i % 2 ? ConversationMessage::Role::vesk : ConversationMessage::Role::user,
                                        QStringLiteral("消息 %1").arg(i), i);
        // Each field cycles through absent, present and empty, and present with a value, at its
        // own pace, so that no two fields are always absent together.
        const auto pick = [i](int field) { return (i / (field % 3 + 1) + field) % 3; };
        if (pick(0) == 1)
            m.recommendedRefs = QList<WorkItemReference>{};
        else if (pick(0) == 2)
            m.recommendedRefs = QList<WorkItemReference>{{WorkItemReference::Source::execution, QStringLiteral("e-%1").arg(i)}};
        if (pick(1) != 0)
            m.quotedMessageID = QUuid::createUuid();
        if (pick(2) == 1)
            m.quotedSnippet = QStringLiteral("");
        else if (pick(2) == 2)
            m.quotedSnippet = QStringLiteral("引用 %1").arg(i);
        if (pick(3) != 0)
            m.turn = pick(3) == 1 ? 0 : i;
        if (pick(4) == 1)
            m.attachments = QList<ConversationAttachment>{};
        else if (pick(4) == 2)
            m.attachments = QList<ConversationAttachment>{file};
        if (pick(5) != 0)
            m.stopReason = pick(5) == 1 ? ConversationAgentStopReason::completed : ConversationAgentStopReason::error;
        if (pick(6) != 0)
            m.origin = ConversationMessage::Origin::externalAgent;
        if (pick(7) == 1)
            m.runID = QStringLiteral("");
        else if (pick(7) == 2)
            m.runID = QStringLiteral("run-%1").arg(i);
        s.messages.append(m);
    }
    AgentConversationSnapshot snapshot;
    snapshot.sessions = {s};
    AgentConversationStore(db, clock).save(snapshot);

    for (const qsizetype pageRows : {1, 4, 100}) {
        AgentConversationStore store(db, clock);
        const AgentConversationSnapshot loaded = store.load(pageRows);
        ASSERT_EQ(loaded.sessions.size(), 1);
        const QList<ConversationMessage>& read = loaded.sessions.first().messages;
        ASSERT_EQ(read.size(), s.messages.size()) << "page of " << pageRows;
        for (qsizetype i = 0; i < read.size(); ++i) {
            const ConversationMessage& want = s.messages.at(i);
            const ConversationMessage& got = read.at(i);
            SCOPED_TRACE(QStringLiteral("message %1, page of %2").arg(i).arg(pageRows).toStdString());
            EXPECT_EQ(got.recommendedRefs, want.recommendedRefs);
            EXPECT_EQ(got.quotedMessageID, want.quotedMessageID);
            EXPECT_EQ(got.quotedSnippet, want.quotedSnippet);
            EXPECT_EQ(got.turn, want.turn);
            EXPECT_EQ(got.attachments, want.attachments);
            EXPECT_EQ(got.stopReason, want.stopReason);
            EXPECT_EQ(got.origin, want.origin);
            EXPECT_EQ(got.runID, want.runID);
            EXPECT_EQ(got, want);
        }
        EXPECT_EQ(rowsWrittenBy(store, loaded), 0) << "page of " << pageRows;
    }
}

// Enough conversations that their panels are decoded by several threads: each panel still lands
// with its own conversation, and a damaged one among them is left out alone.
TEST_F(ConversationStoreTest, ManyPanelsLoadEachWithItsConversation)
{
    AgentConversationSnapshot snapshot;
    for (int i = 0; i < 700; ++i) {
        ConversationSession s = session(QStringLiteral("s%1").arg(i), 0);
        ConversationPanelState panel;
        panel.replaceRecommendations({{WorkItemReference::Source::timeline, QStringLiteral("t%1").arg(i)}}, {});
        snapshot.panelStates.insert(s.id, panel);
        snapshot.sessions.append(s);
    }
    AgentConversationStore(db, clock).save(snapshot);
    const QUuid damaged = snapshot.sessions.at(350).id;
    sql(QStringLiteral("UPDATE conversation_panel_states SET body = '{\"refs\":1}' WHERE session_id = ?"), {AgentSQLValue::uuid(damaged)});
    snapshot.panelStates.remove(damaged);

    const AgentConversationSnapshot loaded = AgentConversationStore(db, clock).loadSessions();
    EXPECT_EQ(loaded.sessions.size(), 700);
    ASSERT_EQ(loaded.panelStates.size(), 699);
    for (auto it = snapshot.panelStates.constBegin(); it != snapshot.panelStates.constEnd(); ++it)
        EXPECT_EQ(loaded.panelStates.value(it.key()).toJson(), it.value().toJson());
}

TEST_F(ConversationStoreTest, FailedLoadKeepsThePreviousPersistedCopy)
{
    AgentConversationStore store(db, clock);
    AgentConversationSnapshot snapshot = richSnapshot();
    snapshot.panelStates.clear();
    store.save(snapshot);
    store.load();
    sql(QStringLiteral("DROP TABLE conversation_panel_states"));
    EXPECT_THROW(store.load(), AgentDatabaseError);
    EXPECT_EQ(rowsWrittenBy(store, snapshot), 0);
}

TEST_F(ConversationStoreTest, LegacyImportRunsOncePerMarkerAndNeverOverwrites)
{
    AgentConversationStore store(db, clock);
    AgentConversationSnapshot legacy = richSnapshot();
    const QString marker = AgentConversationStore::fingerprint("legacy file");
    ASSERT_TRUE(store.importLegacy(legacy, marker));
    EXPECT_EQ(db->read([&](AgentSQLSession& s) {
                  return *s.query(QStringLiteral("SELECT value FROM agent_state WHERE key = ?"), {QStringLiteral("legacy_import:") + marker})
                              .at(0)
                              .string(QStringLiteral("value"));
              }),
              QStringLiteral("2025-01-06T09:00:00Z"));

    // Every field of the file, pins, archive and unread marks included.
    expectSameContent(store.load(), legacy);

    // The same marker again writes nothing, even for another snapshot.
    AgentConversationSnapshot different = legacy;
    different.sessions.append(session(QStringLiteral("new"), 1));
    const qint64 before = db->totalChanges();
    EXPECT_FALSE(store.importLegacy(different, marker));
    EXPECT_EQ(db->totalChanges(), before);

    // Another file adds only what is missing.
    ConversationSession& existing = different.sessions[0];
    existing.title = QStringLiteral("other title");
    existing.messages[0].text = QStringLiteral("changed");
    existing.messages.append(message(ConversationMessage::Role::user, QStringLiteral("added"), 80));
    different.resultSets[existing.id].append(resultSet(QStringLiteral("r3")));
    different.activeSessionID = different.sessions[1].id;
    ASSERT_TRUE(store.importLegacy(different, AgentConversationStore::fingerprint("another file")));
    const AgentConversationSnapshot loaded = store.load();
    const auto stored = std::find_if(loaded.sessions.begin(), loaded.sessions.end(),
                                     [&](const ConversationSession& s) { return s.id == existing.id; });
    ASSERT_NE(stored, loaded.sessions.end());
    EXPECT_EQ(stored->title, QStringLiteral("周报"));
    EXPECT_EQ(stored->messages.size(), 4);
    EXPECT_EQ(stored->messages[0].text, legacy.sessions[0].messages[0].text);
    EXPECT_EQ(loaded.resultSets.value(existing.id).size(), 2);
    EXPECT_EQ(loaded.activeSessionID, legacy.activeSessionID);
    EXPECT_EQ(loaded.sessions.size(), 3);
}

TEST_F(ConversationStoreTest, FailedLegacyImportLeavesNoMarker)
{
    AgentConversationStore store(db, clock);
    AgentConversationSnapshot legacy = richSnapshot();
    legacy.sessions[1].messages[1].text = QStringLiteral("boom");
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON conversation_messages WHEN NEW.text = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_THROW(store.importLegacy(legacy, QStringLiteral("m")), AgentDatabaseError);
    EXPECT_EQ(count(QStringLiteral("agent_state")), 0);
    EXPECT_EQ(count(QStringLiteral("conversation_sessions")), 0);
    sql(QStringLiteral("DROP TRIGGER refuse"));
    EXPECT_TRUE(store.importLegacy(legacy, QStringLiteral("m")));
}

TEST(ConversationStoreFingerprint, IsLowerCaseSha256)
{
    EXPECT_EQ(AgentConversationStore::fingerprint(QByteArray()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(AgentConversationStore::fingerprint("abc"),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_NE(AgentConversationStore::fingerprint("abd"), AgentConversationStore::fingerprint("abc"));
}
