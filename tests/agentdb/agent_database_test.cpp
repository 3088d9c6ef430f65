#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_schema.h"
#include "support/test_helpers.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vesk;

namespace {

QList<AgentMigration> firstMigrations(qsizetype count)
{
    return AgentSchema::migrations().mid(0, count);
}

QStringList names(AgentDatabase& db, const QString& type)
{
    QStringList result;
    db.read([&](AgentSQLSession& s) {
        for (const auto& row : s.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? ORDER BY name"), {type}))
            result.append(*row.string(QStringLiteral("name")));
    });
    return result;
}

QStringList columns(AgentDatabase& db, const QString& table)
{
    QStringList result;
    db.read([&](AgentSQLSession& s) {
        for (const auto& row : s.query(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            result.append(*row.string(QStringLiteral("name")));
    });
    return result;
}

template <class F>
AgentDatabaseError expectError(F&& f)
{
    try {
        f();
    } catch (const AgentDatabaseError& error) {
        return error;
    }
    ADD_FAILURE() << "no AgentDatabaseError";
    return AgentDatabaseError::closed();
}

// A migration list whose steps record the order in which they ran.
QList<AgentMigration> recordingMigrations(std::vector<qint64>* ran, QList<qint64> versions)
{
    QList<AgentMigration> list;
    for (qint64 v : versions) {
        list.append(AgentMigration{v, QStringLiteral("m%1").arg(v), [ran, v](AgentSQLSession& s) {
                                       ran->push_back(v);
                                       s.execute(QStringLiteral("CREATE TABLE t%1 (x INTEGER);").arg(v));
                                   }});
    }
    return list;
}

class AgentDatabaseTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("agent/sub/agent.sqlite")); }
    test::TempDir dir;
};

} // namespace

TEST_F(AgentDatabaseTest, EmptyListMakesOnlyTheVersionTableInPrivateFiles)
{
    auto db = AgentDatabase::open(path(), {});
    EXPECT_EQ(names(*db, QStringLiteral("table")), QStringList{QStringLiteral("schema_version")});
    EXPECT_EQ(db->schemaVersion(), 0);
    EXPECT_EQ(db->url(), path());

    const auto privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto privateFolder = privateFile | QFileDevice::ExeOwner;
    const auto mask = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther;
    db->transaction([](AgentSQLSession& s) { s.execute(QStringLiteral("CREATE TABLE x (a INTEGER)")); });
    for (const QString& file : {path(), path() + QStringLiteral("-wal"), path() + QStringLiteral("-shm")}) {
        ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        EXPECT_EQ(QFile::permissions(file) & mask, privateFile) << file.toStdString();
    }
    for (const QString& folder : {dir.filePath(QStringLiteral("agent")), dir.filePath(QStringLiteral("agent/sub"))})
        EXPECT_EQ(QFile::permissions(folder) & mask, privateFolder) << folder.toStdString();
}

TEST_F(AgentDatabaseTest, InvalidMigrationListsFailBeforeTheDiskIsTouched)
{
    const auto noop = [](AgentSQLSession&) {};
    struct Case {
        QList<AgentMigration> list;
        QString description;
    };
    const Case cases[] = {
        {{{1, QStringLiteral("a"), noop}, {3, QStringLiteral("c"), noop}, {2, QStringLiteral("b"), noop}},
         QStringLiteral("迁移清单不合法：版本号必须严格升序且不重复：b 的 v2 出现在 v3 之后")},
        {{{0, QStringLiteral("zero"), noop}}, QStringLiteral("迁移清单不合法：版本号必须 ≥ 1（zero = 0）")},
        {{{2, QStringLiteral("a"), noop}, {2, QStringLiteral("again"), noop}},
         QStringLiteral("迁移清单不合法：版本号必须严格升序且不重复：again 的 v2 出现在 v2 之后")},
    };
    for (const Case& c : cases) {
        const AgentDatabaseError error = expectError([&] { AgentDatabase::open(path(), c.list); });
        EXPECT_EQ(error.kind(), AgentDatabaseError::Kind::invalidMigrations);
        EXPECT_EQ(error.description(), c.description);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("agent"))));
    }
}

TEST_F(AgentDatabaseTest, FullSchemaRecordsEveryVersionAndEveryTable)
{
    auto db = AgentDatabase::open(path(), AgentSchema::migrations());
    QStringList recorded;
    db->read([&](AgentSQLSession& s) {
        for (const auto& row : s.query(QStringLiteral("SELECT version, name FROM schema_version ORDER BY version")))
            recorded.append(QStringLiteral("%1:%2").arg(*row.integer(QStringLiteral("version"))).arg(*row.string(QStringLiteral("name"))));
    });
    EXPECT_EQ(recorded, (QStringList{"1:conversations", "2:compactions", "3:operation_log", "4:memory", "5:relationships",
                                     "6:history_search", "7:skill_versions", "8:execution_events", "9:message_origin",
                                     "10:memory_snapshot_entries", "11:turn_traces", "12:turn_checkpoints",
                                     "13:session_pin", "14:session_archive_unread",
                                     "15:message_stop_reason_run", "16:message_attachments"}));
    EXPECT_EQ(db->schemaVersion(), 16);

    const QStringList tables = names(*db, QStringLiteral("table"));
    for (const char* table :
         {"conversation_sessions", "conversation_messages", "conversation_drafts", "conversation_panel_states",
          "conversation_summaries", "conversation_result_sets", "agent_state", "conversation_compactions",
          "operation_log", "memory_entries", "memory_session_snapshots", "relationship_people",
          "relationship_projects", "relationship_links", "relationship_corrections", "relationship_invalidations",
          "recognition_records", "skill_versions", "execution_result_events", "turn_traces", "turn_checkpoints",
          "turn_write_steps", "schema_version"})
        EXPECT_TRUE(tables.contains(QString::fromLatin1(table))) << table;
    const QStringList indexes = names(*db, QStringLiteral("index"));
    for (const char* index :
         {"idx_conversation_messages_session", "idx_conversation_compactions_session", "idx_operation_log_session",
          "idx_operation_log_message", "idx_operation_log_object", "idx_memory_entries_block",
          "idx_relationship_links_person", "idx_relationship_links_project", "idx_recognition_records_session",
          "idx_recognition_records_time", "idx_conversation_messages_created", "idx_turn_traces_session",
          "idx_turn_checkpoints_turn", "idx_turn_write_steps_turn"})
        EXPECT_TRUE(indexes.contains(QString::fromLatin1(index))) << index;
    EXPECT_TRUE(columns(*db, QStringLiteral("conversation_sessions")).contains(QStringLiteral("unread_at")));

    // Opening again applies nothing and keeps the data.
    db->transaction([](AgentSQLSession& s) {
        s.execute(QStringLiteral("INSERT INTO agent_state(key, value) VALUES ('k', 'v')"));
    });
    db.reset();
    db = AgentDatabase::open(path(), AgentSchema::migrations());
    EXPECT_EQ(db->appliedVersions().size(), 16);
    EXPECT_EQ(db->read([](AgentSQLSession& s) { return s.query(QStringLiteral("SELECT value FROM agent_state")).size(); }), 1);
}

TEST_F(AgentDatabaseTest, UpgradeFromVersionEightAddsColumnsThatReadNull)
{
    const QString session = QStringLiteral("11111111-2222-3333-4444-555555555555");
    {
        auto db = AgentDatabase::open(path(), firstMigrations(8));
        db->transaction([&](AgentSQLSession& s) {
            s.execute(QStringLiteral("INSERT INTO conversation_sessions(id, title, created_at, updated_at) VALUES (?, 't', 1, 2)"), {session});
            s.execute(QStringLiteral("INSERT INTO conversation_messages(id, session_id, role, text, created_at) VALUES ('m', ?, 'user', 'x', 3)"), {session});
        });
    }
    auto db = AgentDatabase::open(path(), AgentSchema::migrations());
    EXPECT_EQ(db->appliedVersions(), (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    db->read([](AgentSQLSession& s) {
        const auto message = s.query(QStringLiteral("SELECT origin, stop_reason, run_id, attachments FROM conversation_messages")).at(0);
        for (const char* column : {"origin", "stop_reason", "run_id", "attachments"})
            EXPECT_EQ(message[QString::fromLatin1(column)].type(), AgentSQLValue::Type::null) << column;
        const auto row = s.query(QStringLiteral("SELECT pinned_at, archived_at, unread_at FROM conversation_sessions")).at(0);
        for (const char* column : {"pinned_at", "archived_at", "unread_at"})
            EXPECT_EQ(row[QString::fromLatin1(column)].type(), AgentSQLValue::Type::null) << column;
    });
}

TEST_F(AgentDatabaseTest, NewerFileIsRefusedBeforeAnyPendingMigration)
{
    // The file records versions 1..12 and 17: 13 to 16 are pending, 17 is unknown.
    QList<AgentMigration> written = firstMigrations(12);
    written.append(AgentMigration{17, QStringLiteral("future"), [](AgentSQLSession&) {}});
    AgentDatabase::open(path(), written);
    const AgentDatabaseError error = expectError([&] { AgentDatabase::open(path(), AgentSchema::migrations()); });
    EXPECT_EQ(error.kind(), AgentDatabaseError::Kind::schemaTooNew);
    EXPECT_EQ(error.unknownVersions(), QList<qint64>{17});
    EXPECT_EQ(error.description(), QStringLiteral("数据库含有更新版本的迁移 [17]，当前程序不认识，拒绝写入"));

    auto unchanged = AgentDatabase::open(path(), written);
    EXPECT_EQ(unchanged->appliedVersions(), (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17}));
    EXPECT_FALSE(columns(*unchanged, QStringLiteral("conversation_sessions")).contains(QStringLiteral("pinned_at")));
}

TEST_F(AgentDatabaseTest, TooNewFileWithVersionsOneToSeventeenNamesSeventeen)
{
    {
        QList<AgentMigration> list = AgentSchema::migrations();
        list.append(AgentMigration{17, QStringLiteral("future"), [](AgentSQLSession&) {}});
        AgentDatabase::open(path(), list);
    }
    const AgentDatabaseError error = expectError([&] { AgentDatabase::open(path(), AgentSchema::migrations()); });
    EXPECT_EQ(error.unknownVersions(), QList<qint64>{17});
}

TEST_F(AgentDatabaseTest, GapsAreFilledInListOrderEachInItsOwnTransaction)
{
    std::vector<qint64> ran;
    AgentDatabase::open(path(), recordingMigrations(&ran, {1, 2, 4}));
    ran.clear();
    auto db = AgentDatabase::open(path(), recordingMigrations(&ran, {1, 2, 3, 4, 5}));
    EXPECT_EQ(ran, (std::vector<qint64>{3, 5}));
    EXPECT_EQ(db->appliedVersions(), (QList<qint64>{1, 2, 3, 4, 5}));
}

TEST_F(AgentDatabaseTest, FailingMigrationKeepsEarlierOnesAndLeavesNoTrace)
{
    QList<AgentMigration> list = firstMigrations(9);
    const QString longSql = QStringLiteral("ALTER TABLE conversation_messages ADD COLUMN origin TEXT; -- ")
        + QString(200, u'x');
    list.append(AgentMigration::sql(10, QStringLiteral("duplicate"), longSql));
    const AgentDatabaseError error = expectError([&] { AgentDatabase::open(path(), list); });
    EXPECT_EQ(error.kind(), AgentDatabaseError::Kind::migrationFailed);
    EXPECT_EQ(error.version(), 10);
    EXPECT_EQ(error.name(), QStringLiteral("duplicate"));
    EXPECT_TRUE(error.message().startsWith(QStringLiteral("SQL 失败（1）：duplicate column name: origin · ")))
        << error.message().toStdString();
    EXPECT_TRUE(error.message().endsWith(longSql.left(120)));
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("迁移 v10（duplicate）失败：SQL 失败")));

    auto db = AgentDatabase::open(path(), firstMigrations(9));
    EXPECT_EQ(db->schemaVersion(), 9);
}

TEST_F(AgentDatabaseTest, ExecuteRunsEveryStatementOnlyWithoutValues)
{
    auto db = AgentDatabase::open(path(), {});
    db->transaction([](AgentSQLSession& s) {
        s.execute(QStringLiteral("CREATE TABLE a (x INTEGER); INSERT INTO a VALUES (1); INSERT INTO a VALUES (2);"));
        s.execute(QStringLiteral("INSERT INTO a VALUES (?); INSERT INTO a VALUES (99);"), {AgentSQLValue(3)});
    });
    const auto rows = db->read([](AgentSQLSession& s) { return s.query(QStringLiteral("SELECT x FROM a ORDER BY x")); });
    QList<qint64> values;
    for (const auto& row : rows)
        values.append(*row.integer(QStringLiteral("x")));
    EXPECT_EQ(values, (QList<qint64>{1, 2, 3}));
}

TEST_F(AgentDatabaseTest, ValuesRoundTripAndTypedReadersAreStrict)
{
    auto db = AgentDatabase::open(path(), {});
    const QString withNul = QStringLiteral("before") + QChar(u'\0') + QStringLiteral("after 中文");
    db->transaction([&](AgentSQLSession& s) {
        s.execute(QStringLiteral("CREATE TABLE v (i, r, t, b, n)"));
        s.execute(QStringLiteral("INSERT INTO v VALUES (?, ?, ?, ?, ?)"),
                  {AgentSQLValue(42), AgentSQLValue(2.5), withNul, AgentSQLValue::blob(QByteArray("\x01\x00\x02", 3)), nullptr});
        s.execute(QStringLiteral("INSERT INTO v VALUES (?, ?, ?, ?, ?)"),
                  {AgentSQLValue(7), AgentSQLValue(1.0), QString(), AgentSQLValue::blob({}), AgentSQLValue::uuid(std::nullopt)});
    });
    const auto rows = db->read([](AgentSQLSession& s) { return s.query(QStringLiteral("SELECT * FROM v ORDER BY i DESC")); });
    ASSERT_EQ(rows.size(), 2);
    const AgentSQLRow& row = rows.at(0);
    EXPECT_EQ(row.string(QStringLiteral("t")), withNul);
    EXPECT_EQ(row.string(QStringLiteral("t"))->size(), withNul.size());
    EXPECT_EQ(row.data(QStringLiteral("b")), QByteArray("\x01\x00\x02", 3));
    EXPECT_EQ(row.integer(QStringLiteral("i")), 42);
    EXPECT_EQ(row.integer(QStringLiteral("r")), std::nullopt); // a REAL is not an integer
    EXPECT_EQ(row.real(QStringLiteral("i")), 42.0);             // an INTEGER widens
    EXPECT_EQ(row.data(QStringLiteral("t")), withNul.toUtf8()); // TEXT as its bytes
    EXPECT_EQ(row[QStringLiteral("n")].type(), AgentSQLValue::Type::null);
    EXPECT_EQ(row[QStringLiteral("missing")].type(), AgentSQLValue::Type::null);
    EXPECT_EQ(row.string(QStringLiteral("i")), std::nullopt);
    const AgentSQLRow& empty = rows.at(1);
    EXPECT_EQ(empty[QStringLiteral("b")].type(), AgentSQLValue::Type::blob);
    EXPECT_TRUE(empty.data(QStringLiteral("b"))->isEmpty());
    EXPECT_EQ(empty.string(QStringLiteral("t")), QString());

    const auto dup = db->read([](AgentSQLSession& s) { return s.query(QStringLiteral("SELECT 1 AS x, 2 AS x")); });
    EXPECT_EQ(dup.at(0).integer(QStringLiteral("x")), 2);

    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    const auto dates = db->read([&](AgentSQLSession& s) {
        return s.query(QStringLiteral("SELECT ? AS d, 5 AS i, 'x' AS t"), {AgentSQLValue::date(when)});
    });
    EXPECT_EQ(dates.at(0).date(QStringLiteral("d")), when);
    EXPECT_EQ(dates.at(0).date(QStringLiteral("i")), QDateTime::fromSecsSinceEpoch(5, Qt::UTC));
    EXPECT_EQ(dates.at(0).date(QStringLiteral("t")), std::nullopt);
}

TEST_F(AgentDatabaseTest, FailuresAreReportedWithTheirStatement)
{
    auto db = AgentDatabase::open(path(), AgentSchema::migrations());
    const AgentDatabaseError empty = expectError([&] { db->read([](AgentSQLSession& s) { s.query(QString()); }); });
    EXPECT_EQ(empty.kind(), AgentDatabaseError::Kind::sqlFailed);
    EXPECT_EQ(empty.code(), 0);

    const AgentDatabaseError syntax = expectError([&] { db->read([](AgentSQLSession& s) { s.query(QStringLiteral("SELEC 1")); }); });
    EXPECT_EQ(syntax.code(), 1);
    EXPECT_EQ(syntax.sql(), QStringLiteral("SELEC 1"));

    // A body that throws leaves nothing behind and its own error reaches the caller.
    struct Boom : std::runtime_error {
        Boom()
            : std::runtime_error("boom")
        {
        }
    };
    EXPECT_THROW(db->transaction([](AgentSQLSession& s) {
        s.execute(QStringLiteral("INSERT INTO agent_state(key, value) VALUES ('a', 'b')"));
        throw Boom();
    }),
                 Boom);
    EXPECT_TRUE(db->read([](AgentSQLSession& s) { return s.query(QStringLiteral("SELECT * FROM agent_state")); }).isEmpty());

    // A COMMIT that fails (a deferred foreign key) is the COMMIT's error, and everything rolls back.
    const AgentDatabaseError commit = expectError([&] {
        db->transaction([](AgentSQLSession& s) {
            s.execute(QStringLiteral("PRAGMA defer_foreign_keys = ON"));
            s.execute(QStringLiteral("INSERT INTO agent_state(key, value) VALUES ('a', 'b')"));
            s.execute(QStringLiteral("INSERT INTO conversation_summaries(session_id, text, covered_through_turn) VALUES ('nobody', 't', 1)"));
        });
    });
    EXPECT_EQ(commit.sql(), QStringLiteral("COMMIT"));
    EXPECT_EQ(commit.code(), 19);
    EXPECT_TRUE(db->read([](AgentSQLSession& s) { return s.query(QStringLiteral("SELECT * FROM agent_state")); }).isEmpty());
    // The connection is usable afterwards.
    db->transaction([](AgentSQLSession& s) { s.execute(QStringLiteral("INSERT INTO agent_state(key, value) VALUES ('a', 'b')")); });
}

TEST_F(AgentDatabaseTest, DeletingASessionCascadesOnlyToItsOwnRows)
{
    auto db = AgentDatabase::open(path(), AgentSchema::migrations());
    const QString s1 = QStringLiteral("11111111-1111-1111-1111-111111111111");
    db->transaction([&](AgentSQLSession& s) {
        s.execute(QStringLiteral("INSERT INTO conversation_sessions(id, title, created_at, updated_at) VALUES (?, 't', 0, 0)"), {s1});
        const QStringList statements{
            "INSERT INTO conversation_messages(id, session_id, role, text, created_at) VALUES ('m', ?1, 'user', 'x', 0)",
            "INSERT INTO conversation_panel_states(session_id, body) VALUES (?1, '{}')",
            "INSERT INTO conversation_summaries(session_id, text, covered_through_turn) VALUES (?1, 's', 1)",
            "INSERT INTO conversation_result_sets(session_id, position, id, body) VALUES (?1, 0, 'r', '{}')",
            "INSERT INTO conversation_compactions(id, session_id, summary, first_kept_message_id, covered_message_count, created_at) VALUES ('c', ?1, 's', 'm', 1, 0)",
            "INSERT INTO operation_log(id, session_id, batch_id, kind, source, title, object_kind, object_id, changes, created_at) VALUES ('o', ?1, 'b', 'k', 's', 't', 'ok', 'oi', '[]', 0)",
            "INSERT INTO memory_session_snapshots(session_id, body, created_at) VALUES (?1, 'b', 0)",
            "INSERT INTO turn_traces(turn_id, session_id, created_at, stop_reason, body) VALUES ('t', ?1, 0, 'completed', '{}')",
            "INSERT INTO turn_checkpoints(session_id, turn_id, created_at, updated_at, body) VALUES (?1, 't', 0, 0, '{}')",
            "INSERT INTO turn_write_steps(step_id, session_id, turn_id, tool_name, created_at, result) VALUES ('w', ?1, 't', 'n', 0, '{}')",
            "INSERT INTO conversation_drafts(id, body) VALUES ('d', '{}')",
            "INSERT INTO agent_state(key, value) VALUES ('k', 'v')",
            "INSERT INTO execution_result_events(run_id, state, session_id, handled_at) VALUES ('r', 'failed', ?1, 0)",
            "INSERT INTO memory_entries(id, block, text, source, created_at, updated_at) VALUES ('e', 'notes', 't', 'screen', 0, 0)",
            "INSERT INTO skill_versions(id, skill_name, number, kind, content, created_at) VALUES ('v', 's', 1, 'original', 'c', 0)",
        };
        for (const QString& sql : statements) {
            if (sql.contains(QStringLiteral("?1")))
                s.execute(sql, {s1});
            else
                s.execute(sql);
        }
        s.execute(QStringLiteral("DELETE FROM conversation_sessions WHERE id = ?"), {s1});
    });
    const auto count = [&](const char* table) {
        return db->read([&](AgentSQLSession& s) {
            return *s.query(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(QLatin1String(table))).at(0).integer(QStringLiteral("n"));
        });
    };
    for (const char* gone : {"conversation_messages", "conversation_panel_states", "conversation_summaries",
                             "conversation_result_sets", "conversation_compactions", "operation_log",
                             "memory_session_snapshots", "turn_traces", "turn_checkpoints", "turn_write_steps"})
        EXPECT_EQ(count(gone), 0) << gone;
    for (const char* kept : {"conversation_drafts", "agent_state", "execution_result_events", "memory_entries", "skill_versions"})
        EXPECT_EQ(count(kept), 1) << kept;
}

TEST_F(AgentDatabaseTest, SchemaConstraintsRefuseBadRows)
{
    auto db = AgentDatabase::open(path(), AgentSchema::migrations());
    const QStringList bad{
        "INSERT INTO memory_entries(id, block, text, source, created_at, updated_at) VALUES ('e', 'diary', 't', 'screen', 0, 0)",
        "INSERT INTO skill_versions(id, skill_name, number, kind, content, created_at) VALUES ('v', 's', 1, 'draft', 'c', 0)",
    };
    for (const QString& sql : bad) {
        const auto error = expectError([&] { db->transaction([&](AgentSQLSession& s) { s.execute(sql); }); });
        EXPECT_EQ(error.code(), 19) << sql.toStdString();
    }
    const QStringList twice{
        "INSERT INTO skill_versions(id, skill_name, number, kind, content, created_at) VALUES (lower(hex(randomblob(8))), 's', 1, 'manual', 'c', 0)",
        "INSERT INTO execution_result_events(run_id, state, handled_at) VALUES ('r', 'failed', 0)",
    };
    for (const QString& sql : twice) {
        db->transaction([&](AgentSQLSession& s) { s.execute(sql); });
        EXPECT_EQ(expectError([&] { db->transaction([&](AgentSQLSession& s) { s.execute(sql); }); }).code(), 19);
    }
}

TEST_F(AgentDatabaseTest, ScopesFromSeveralThreadsAreSerialised)
{
    auto db = AgentDatabase::open(path(), {});
    db->transaction([](AgentSQLSession& s) { s.execute(QStringLiteral("CREATE TABLE c (n INTEGER)")); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&db] {
            for (int i = 0; i < 25; ++i)
                db->transaction([](AgentSQLSession& s) { s.execute(QStringLiteral("INSERT INTO c VALUES (?)"), {AgentSQLValue(1)}); });
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(db->read([](AgentSQLSession& s) { return *s.query(QStringLiteral("SELECT SUM(n) AS n FROM c")).at(0).integer(QStringLiteral("n")); }), 100);
}

// A pass over many rows leaves its pages in the connection's cache; released, they go, and the
// rows still read from the file.
TEST_F(AgentDatabaseTest, ReleasingTheCacheDropsThePagesAPassLeftAndKeepsTheRows)
{
    auto db = AgentDatabase::open(path(), {});
    const QString row(1000, QLatin1Char('x'));
    db->transaction([&](AgentSQLSession& s) {
        s.execute(QStringLiteral("CREATE TABLE big (t TEXT)"));
        for (int i = 0; i < 1000; ++i)
            s.execute(QStringLiteral("INSERT INTO big VALUES (?)"), {AgentSQLValue(row)});
    });
    const auto total = [&] {
        return *db->read([](AgentSQLSession& s) { return s.query(QStringLiteral("SELECT SUM(LENGTH(t)) AS n FROM big")); })
                    .at(0)
                    .integer(QStringLiteral("n"));
    };
    EXPECT_EQ(total(), 1000 * 1000);
    const qint64 filled = db->cacheBytes();
    EXPECT_GT(filled, 500 * 1000) << "the pass's pages are cached";

    db->releaseCache();
    EXPECT_LT(db->cacheBytes(), filled / 4);
    EXPECT_EQ(total(), 1000 * 1000);
}

// Statements are kept for reuse: each run binds its own values only (one left out reads NULL, not
// the last run's), a run after a failed one works, and a run nested inside another of the same
// text neither restarts nor disturbs the outer one.
TEST_F(AgentDatabaseTest, AStatementRunAgainSeesOnlyItsOwnValues)
{
    auto db = AgentDatabase::open(path(), {});
    const QString insert = QStringLiteral("INSERT INTO t(k, v, n) VALUES (?, ?, ?)");
    db->transaction([&](AgentSQLSession& s) {
        s.execute(QStringLiteral("CREATE TABLE t (k TEXT PRIMARY KEY, v TEXT, n INTEGER)"));
        s.execute(insert, {QStringLiteral("a"), QStringLiteral("x"), AgentSQLValue(1)});
    });
    const AgentDatabaseError duplicate = expectError(
        [&] { db->read([&](AgentSQLSession& s) { s.execute(insert, {QStringLiteral("a"), QStringLiteral("y"), AgentSQLValue(2)}); }); });
    EXPECT_EQ(duplicate.code(), 19);
    db->read([&](AgentSQLSession& s) { s.execute(insert, {QStringLiteral("b"), QStringLiteral("z")}); });

    const QString select = QStringLiteral("SELECT k, v, n FROM t ORDER BY k");
    QStringList seen;
    db->read([&](AgentSQLSession& s) {
        s.forEachRow(select, {}, [&](const AgentSQLRow& row) {
            if (seen.size() > 8)
                throw std::runtime_error("the outer run started over");
            const auto inner = s.query(select);
            seen.append(*row.string(QStringLiteral("k")) + QString::number(inner.size()));
        });
    });
    EXPECT_EQ(seen, (QStringList{QStringLiteral("a2"), QStringLiteral("b2")}));
    const auto rows = db->read([&](AgentSQLSession& s) { return s.query(select); });
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).string(QStringLiteral("v")), QStringLiteral("x"));
    EXPECT_EQ(rows.at(0).integer(QStringLiteral("n")), 1);
    EXPECT_EQ(rows.at(1).string(QStringLiteral("v")), QStringLiteral("z"));
    EXPECT_FALSE(rows.at(1).integer(QStringLiteral("n")).has_value());
}

namespace {

// Opens the database in `processes` forked processes released at one instant; each then adds its
// own row. The exit status of each: 0 opened and wrote, 3 failed.
std::vector<int> openTogether(const QString& path, int processes)
{
    int gate[2];
    if (::pipe2(gate, O_CLOEXEC) != 0)
        return {};
    std::vector<pid_t> children;
    for (int who = 0; who < processes; ++who) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(gate[1]);
            char released;
            while (::read(gate[0], &released, 1) < 0 && errno == EINTR) {
            }
            int status = 0;
            try {
                auto db = AgentDatabase::open(path, AgentSchema::migrations());
                db->transaction([&](AgentSQLSession& s) {
                    s.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS marks (who INTEGER NOT NULL)"));
                    s.execute(QStringLiteral("INSERT INTO marks(who) VALUES (?)"), {AgentSQLValue(who)});
                });
            } catch (const std::exception&) {
                status = 3;
            }
            ::_exit(status);
        }
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]); // every child's read returns now
    std::vector<int> statuses;
    for (const pid_t child : children) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return statuses;
}

} // namespace

// Several Vesk processes opening one new file at once (two instances started together, the
// launcher and the application): every one opens it, each migration runs once, and every
// process's write is kept. Before, a loser got "database is locked" from the journal mode or a
// second run of a migration, and its caller went on in memory.
TEST_F(AgentDatabaseTest, ProcessesOpeningOneNewFileTogetherAllOpenItAndKeepTheirWrites)
{
    constexpr int processes = 6;
    for (int round = 0; round < 5; ++round) {
        const QString file = dir.filePath(QStringLiteral("round%1/agent.sqlite").arg(round));
        const std::vector<int> statuses = openTogether(file, processes);
        EXPECT_EQ(statuses, std::vector<int>(processes, 0)) << "round " << round;
        auto db = AgentDatabase::open(file, AgentSchema::migrations());
        EXPECT_EQ(db->appliedVersions().size(), AgentSchema::migrations().size());
        const qint64 marks = db->read([](AgentSQLSession& s) {
            return s.query(QStringLiteral("SELECT COUNT(DISTINCT who) AS n FROM marks")).first().integer(QStringLiteral("n")).value_or(-1);
        });
        EXPECT_EQ(marks, processes) << "round " << round;
    }
}
