#include "core/agentdb/agent_compaction_store.h"
#include "core/agentdb/agent_schema.h"
#include "core/agentdb/turn_checkpoint_store.h"
#include "core/agentdb/turn_trace_store.h"
#include "core/base/json_strict.h"
#include "core/base/uuid.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

QDateTime recordAt(qint64 seconds)
{
    return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + seconds * 1000, Qt::UTC);
}

class TurnStoresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = AgentDatabase::open(dir.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
        for (const QUuid& id : {sessionA, sessionB})
            sql(QStringLiteral("INSERT INTO conversation_sessions(id, title, created_at, updated_at) VALUES (?, 't', 0, 0)"), {AgentSQLValue::uuid(id)});
    }
    void sql(const QString& text, const QList<AgentSQLValue>& values = {})
    {
        db->read([&](AgentSQLSession& s) { s.execute(text, values); });
    }
    qint64 count(const QString& table)
    {
        return db->read([&](AgentSQLSession& s) { return *s.query(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table).at(0).integer(QStringLiteral("n")); });
    }

    TurnCheckpointRecord checkpoint(const QUuid& session, const QString& turn, qint64 created)
    {
        TurnCheckpointRecord record;
        record.info.id = turn;
        record.info.turnID = turn;
        record.info.sessionID = session;
        record.info.request = QStringLiteral("安排明天");
        record.info.createdAt = recordAt(created);
        record.info.stopReason = ConversationAgentStopReason::maxStepsReached;
        record.info.pending = {{QStringLiteral("schedule_tasks"), QStringLiteral("c2"), std::nullopt, std::nullopt}};
        record.info.reason = QStringLiteral("停下了");
        record.state.userText = record.info.request;
        record.state.sessionID = session;
        record.state.turnID = turn;
        ConversationModelMessage assistant;
        assistant.role = QStringLiteral("assistant");
        assistant.toolCalls = {{QStringLiteral("c2"), QStringLiteral("schedule_tasks"), QStringLiteral("{}")}};
        record.state.messages = {assistant};
        record.state.pendingCalls = assistant.toolCalls;
        return record;
    }

    static ConversationToolResult result(const QString& callID)
    {
        ConversationToolResult r;
        r.callID = callID;
        r.items = {ConversationToolItemResult{WorkItemReference{WorkItemReference::Source::timeline, QStringLiteral("t1")},
                                              ConversationToolItemResult::Status::ok, QStringLiteral("added"),
                                              QStringLiteral("t1"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                              QStringLiteral("已加入日程") + QChar(u'\0')}};
        return r;
    }

    TurnTraceRecord trace(const QUuid& session, const QString& turn)
    {
        TurnTraceRecord record;
        record.turnID = turn;
        record.sessionID = session;
        record.createdAt = recordAt(1);
        record.toolCatalogVersion = QStringLiteral("0123456789abcdef");
        record.budget = {1, 2, 2, 30};
        record.stopReason = QStringLiteral("completed");
        record.modelOutputAttachment = QStringLiteral("model said ") + turn;
        return record;
    }

    test::TempDir dir;
    ManualClock clock;
    std::shared_ptr<AgentDatabase> db;
    QUuid sessionA = QUuid::createUuid();
    QUuid sessionB = QUuid::createUuid();
};

} // namespace

TEST_F(TurnStoresTest, CheckpointKeepsOneRowPerSessionAndPrunesOtherTurnsSteps)
{
    TurnCheckpointStore store(db, clock);
    store.recordWriteStep(QStringLiteral("ws_a"), sessionA, QStringLiteral("turnA"), QStringLiteral("schedule_tasks"), result(QStringLiteral("c1")), recordAt(2));
    store.save(checkpoint(sessionA, QStringLiteral("turnA"), 10), sessionA);
    store.recordWriteStep(QStringLiteral("ws_b"), sessionA, QStringLiteral("turnB"), QStringLiteral("edit_tasks"), result(QStringLiteral("c3")), recordAt(3));
    clock.advance(5s);
    store.save(checkpoint(sessionA, QStringLiteral("turnB"), 20), sessionA);

    EXPECT_EQ(count(QStringLiteral("turn_checkpoints")), 1);
    const auto row = db->read([](AgentSQLSession& s) { return s.query(QStringLiteral("SELECT * FROM turn_checkpoints")).at(0); });
    EXPECT_EQ(row.date(QStringLiteral("created_at")), recordAt(20));
    EXPECT_EQ(row.date(QStringLiteral("updated_at")), clock.now());
    EXPECT_FALSE(store.writeStep(QStringLiteral("ws_a")));
    EXPECT_EQ(store.writeStep(QStringLiteral("ws_b")), result(QStringLiteral("c3")));
    EXPECT_EQ(store.writeSteps(QStringLiteral("turnB")).keys(), QStringList{QStringLiteral("ws_b")});
    EXPECT_TRUE(store.writeSteps(QStringLiteral("nothing")).isEmpty());

    const std::optional<TurnCheckpointRecord> loaded = store.record(sessionA);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->info, checkpoint(sessionA, QStringLiteral("turnB"), 20).info);
    EXPECT_EQ(loaded->state.toJson(), checkpoint(sessionA, QStringLiteral("turnB"), 20).state.toJson());

    store.deleteCheckpoint(sessionA);
    EXPECT_FALSE(store.record(sessionA));
    EXPECT_EQ(count(QStringLiteral("turn_write_steps")), 1);
    store.clearSession(sessionA);
    EXPECT_EQ(count(QStringLiteral("turn_write_steps")), 0);
}

TEST_F(TurnStoresTest, PendingCheckpointsAreNewestFirstAndSkipDamagedBodies)
{
    TurnCheckpointStore store(db, clock);
    store.save(checkpoint(sessionA, QStringLiteral("a"), 1), sessionA);
    clock.advance(1s);
    store.save(checkpoint(sessionB, QStringLiteral("b"), 1), sessionB);
    const auto pending = store.pendingCheckpoints();
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[0].turnID, QStringLiteral("b"));
    EXPECT_EQ(pending[1].turnID, QStringLiteral("a"));

    sql(QStringLiteral("UPDATE turn_checkpoints SET body = 'not json' WHERE session_id = ?"), {AgentSQLValue::uuid(sessionB)});
    ASSERT_EQ(store.pendingCheckpoints().size(), 1);
    EXPECT_EQ(store.pendingCheckpoints()[0].turnID, QStringLiteral("a"));
    EXPECT_FALSE(store.record(sessionB));
}

TEST_F(TurnStoresTest, WriteStepOfAnUnknownSessionFailsAndLeavesNothing)
{
    TurnCheckpointStore store(db, clock);
    EXPECT_THROW(store.recordWriteStep(QStringLiteral("ws"), QUuid::createUuid(), QStringLiteral("t"), QStringLiteral("n"),
                                       result(QStringLiteral("c")), recordAt(0)),
                 AgentDatabaseError);
    EXPECT_EQ(count(QStringLiteral("turn_write_steps")), 0);
    EXPECT_FALSE(store.writeStep(QStringLiteral("unknown")));
}

TEST_F(TurnStoresTest, TracesKeepTheNewestTwoHundredPerSession)
{
    TurnTraceStore store(db);
    store.append(trace(sessionB, QStringLiteral("other")));
    for (int i = 0; i < 201; ++i)
        store.append(trace(sessionA, QStringLiteral("turn%1").arg(i)));
    const QList<TurnTraceRecord> records = store.records(sessionA);
    ASSERT_EQ(records.size(), 200);
    EXPECT_EQ(records.first().turnID, QStringLiteral("turn1"));
    EXPECT_FALSE(store.record(QStringLiteral("turn0")));
    EXPECT_EQ(store.records(sessionB).size(), 1);

    // A second append for a turn replaces it and makes it the newest.
    store.append(trace(sessionA, QStringLiteral("turn5")));
    const QList<TurnTraceRecord> again = store.records(sessionA);
    EXPECT_EQ(again.size(), 200);
    EXPECT_EQ(again.last().turnID, QStringLiteral("turn5"));
    EXPECT_EQ(again.last(), trace(sessionA, QStringLiteral("turn5")));
}

TEST_F(TurnStoresTest, TraceAttachmentComesFromItsColumn)
{
    TurnTraceStore store(db);
    TurnTraceRecord empty = trace(sessionA, QStringLiteral("e"));
    empty.modelOutputAttachment.clear();
    store.append(empty);
    EXPECT_EQ(store.record(QStringLiteral("e"))->modelOutputAttachment, QString());
    sql(QStringLiteral("INSERT INTO turn_traces(turn_id, session_id, created_at, stop_reason, body) VALUES ('d', ?, 0, 'completed', ?)"),
        {AgentSQLValue::uuid(sessionA), QString::fromUtf8(json::strict::compact(trace(sessionA, QStringLiteral("d")).toJson()))});
    EXPECT_EQ(store.record(QStringLiteral("d"))->modelOutputAttachment, QString());
    sql(QStringLiteral("UPDATE turn_traces SET body = '{}' WHERE turn_id = 'd'"));
    EXPECT_FALSE(store.record(QStringLiteral("d")));
    EXPECT_EQ(store.records(sessionA).size(), 1);
}

TEST_F(TurnStoresTest, CompactionsLoadNewestPerSessionAndSkipUnmappableRows)
{
    AgentCompactionStore store(db);
    EXPECT_TRUE(store.loadLatest().isEmpty());
    const ConversationCompactionRecord a{QUuid::createUuid(), sessionA, QStringLiteral("A"), QUuid::createUuid(), 4, recordAt(1)};
    const ConversationCompactionRecord b{QUuid::createUuid(), sessionA, QStringLiteral("B"), QUuid::createUuid(), 9, recordAt(2)};
    store.append(a);
    store.append(b);
    EXPECT_EQ(store.loadLatest().value(sessionA), b);
    EXPECT_EQ(store.history(sessionA), (QList<ConversationCompactionRecord>{a, b}));
    EXPECT_THROW(store.append(a), AgentDatabaseError);
    EXPECT_EQ(store.history(sessionA).size(), 2);

    sql(QStringLiteral("INSERT INTO conversation_compactions(id, session_id, summary, first_kept_message_id, covered_message_count, created_at) VALUES (?, ?, 'int date', ?, 3, 1700000100)"),
        {AgentSQLValue::uuid(QUuid::createUuid()), AgentSQLValue::uuid(sessionB), AgentSQLValue::uuid(QUuid::createUuid())});
    sql(QStringLiteral("INSERT INTO conversation_compactions(id, session_id, summary, first_kept_message_id, covered_message_count, created_at) VALUES (?, ?, 'real count', ?, 2.5, 0)"),
        {AgentSQLValue::uuid(QUuid::createUuid()), AgentSQLValue::uuid(sessionB), AgentSQLValue::uuid(QUuid::createUuid())});
    const auto history = store.history(sessionB);
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].summary, QStringLiteral("int date"));
    EXPECT_EQ(history[0].createdAt, QDateTime::fromSecsSinceEpoch(1'700'000'100, Qt::UTC));
    EXPECT_THROW(store.append({QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("x"), QUuid::createUuid(), 1, recordAt(0)}),
                 AgentDatabaseError);
}
