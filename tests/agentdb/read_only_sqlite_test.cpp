#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_privacy_copy.h"
#include "core/agentdb/read_only_sqlite.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

qint64 rows(ReadOnlySQLite& reader)
{
    return *reader.session().query(QStringLiteral("SELECT COUNT(*) AS n FROM t")).at(0).integer(QStringLiteral("n"));
}

// Another application's store: its own connection, in WAL or rollback-journal mode.
std::shared_ptr<AgentDatabase> ownerDatabase(const QString& path, bool wal)
{
    auto db = AgentDatabase::open(path, {AgentMigration::sql(1, QStringLiteral("t"), QStringLiteral("CREATE TABLE t (x TEXT);"))});
    if (!wal)
        db->read([](AgentSQLSession& s) { s.query(QStringLiteral("PRAGMA journal_mode = DELETE")); });
    return db;
}

void insert(AgentDatabase& db, int count)
{
    db.transaction([&](AgentSQLSession& s) {
        for (int i = 0; i < count; ++i)
            s.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {QStringLiteral("row %1").arg(i)});
    });
}

} // namespace

TEST(ReadOnlySQLite, MissingFileGivesNothingAndCreatesNothing)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("absent.db"));
    EXPECT_EQ(ReadOnlySQLite::open(path, 1500), nullptr);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(ReadOnlySQLite, EscapesPercentQuestionAndHashInTheURI)
{
    test::TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("100%?x#y"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/store %25.db");
    EXPECT_EQ(ReadOnlySQLite::uri(path), QStringLiteral("file:") + dir.path() + QStringLiteral("/100%25%3fx%23y/store %2525.db?mode=ro"));
    insert(*ownerDatabase(path, true), 3);
    auto reader = ReadOnlySQLite::open(path, 1500);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(rows(*reader), 3);
    // Writing through it fails with SQLite's read-only error.
    try {
        reader->session().execute(QStringLiteral("INSERT INTO t VALUES ('no')"));
        FAIL() << "write should fail";
    } catch (const AgentDatabaseError& error) {
        EXPECT_EQ(error.code() & 0xff, 8); // SQLITE_READONLY
    }
}

// The owner keeps writing while the reader reads: the reader sees only committed data and sees
// every commit, in write-ahead-log mode and in rollback-journal mode.
TEST(ReadOnlySQLite, ReadsCorrectlyWhileTheOwnerWrites)
{
    for (const bool wal : {true, false}) {
        SCOPED_TRACE(wal ? "wal" : "rollback journal");
        test::TempDir dir;
        const QString path = dir.filePath(QStringLiteral("owner.db"));
        auto owner = ownerDatabase(path, wal);
        insert(*owner, 100);

        auto reader = ReadOnlySQLite::open(path, 1500);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(rows(*reader), 100);

        owner->transaction([&](AgentSQLSession& s) {
            for (int i = 0; i < 50; ++i)
                s.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {QString(300, u'x')});
            // An uncommitted write is invisible, never half-read.
            EXPECT_EQ(rows(*reader), 100);
        });
        EXPECT_EQ(rows(*reader), 150);

        insert(*owner, 25);
        EXPECT_EQ(rows(*reader), 175);
        EXPECT_EQ(*reader->session().query(QStringLiteral("PRAGMA integrity_check")).at(0).string(QStringLiteral("integrity_check")),
                  QStringLiteral("ok"));
    }
}

TEST(AgentPrivacyCopy, FootnotesShareTheirSeparator)
{
    EXPECT_TRUE(AgentPrivacyCopy::homeComposerFootnote().startsWith(AgentPrivacyCopy::conversationFootnote()));
    EXPECT_TRUE(AgentPrivacyCopy::conversationFootnote().contains(QStringLiteral(" \u00B7 ")));
    for (const QString& text : {AgentPrivacyCopy::memoryPageNote(), AgentPrivacyCopy::relationshipFootnote(),
                                AgentPrivacyCopy::privacyPageSubtitle(), AgentPrivacyCopy::conversationCardDetail()})
        EXPECT_FALSE(text.isEmpty());
}
