#include "app/recognition_history_feeder.h"

#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_schema.h"
#include "core/base/log.h"
#include "core/oplog/history_search_index.h"
#include "support/analysis_test_support.h"
#include "support/kill_test.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

namespace vesk {
namespace {

using test::frameAnalysisAt;
using test::secondsAfterEpoch;

SessionAnalysis analysisOf(const QString& sessionId, QList<FrameAnalysis> frames = {frameAnalysisAt(0, 10)})
{
    SessionAnalysis analysis;
    analysis.sessionId = sessionId;
    analysis.frameAnalyses = std::move(frames);
    analysis.analyzedAt = secondsAfterEpoch(3600);
    analysis.totalFrames = analysis.frameAnalyses.size();
    analysis.sessionNarrative = QStringLiteral("整理了周报");
    return analysis;
}

HistorySearchRequest recognitionQuery(const QString& text)
{
    HistorySearchRequest request;
    request.query = text;
    request.sources = {HistorySource::recognition};
    return request;
}

TEST(RecognitionHistoryFeederTest, FramesAndSummaryTakeWhatTheAnalysisSaw)
{
    FrameAnalysis named = frameAnalysisAt(0, 30);
    named.analysis.actualAppName = QString(); // the model named no application: empty, not the window's
    named.analysis.contacts = QStringList{QStringLiteral("王敏")};
    named.frameState = FrameState::transition;
    FrameAnalysis unnamed = frameAnalysisAt(1, 20);
    unnamed.frameState = std::nullopt;
    FrameAnalysis idle = frameAnalysisAt(2, 40);
    idle.frameState = FrameState::systemIdle;
    FrameAnalysis working = frameAnalysisAt(3, 50);
    working.frameState = FrameState::communication;

    SessionAnalysis analysis = analysisOf(QStringLiteral("s"), {named, unnamed, idle, working});
    TaskSegment task;
    task.taskName = QStringLiteral("周报");
    analysis.tasks = {task, task, TaskSegment()};

    const QList<HistoryRecognitionFrame> frames = RecognitionHistoryFeeder::recognitionFrames(analysis);
    ASSERT_EQ(frames.size(), 4);
    EXPECT_EQ(frames[0].appName, QString());
    EXPECT_EQ(frames[0].contacts, QStringList{QStringLiteral("王敏")});
    EXPECT_EQ(frames[1].appName, QStringLiteral("Editor"));
    EXPECT_EQ(frames[1].contacts, QStringList());
    EXPECT_EQ((QList<bool>{frames[0].isIdle, frames[1].isIdle, frames[2].isIdle, frames[3].isIdle}),
              (QList<bool>{true, false, true, false}));

    const HistoryRecognitionSummary summary = RecognitionHistoryFeeder::recognitionSummary(analysis, frames);
    EXPECT_EQ(summary.occurredAt, secondsAfterEpoch(20)); // the earliest frame, not the first
    EXPECT_EQ(summary.narrative, QStringLiteral("整理了周报"));
    EXPECT_EQ(summary.taskNames, (QStringList{QStringLiteral("周报"), QStringLiteral("周报"), QString()}));

    const SessionAnalysis empty = analysisOf(QStringLiteral("e"), {});
    EXPECT_EQ(RecognitionHistoryFeeder::recognitionSummary(empty, {}).occurredAt, empty.analyzedAt);
}

// A migrated agent database in a temporary data folder with the index over it, and the folder's
// "analysis" files.
class RecognitionBackfillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        database = AgentDatabase::open(dir.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
        index = std::make_shared<HistorySearchIndex>(database);
        ASSERT_TRUE(dir.dir().mkpath(QStringLiteral("analysis")));
    }
    void TearDown() override { RecognitionHistoryFeeder::waitForPendingWrites(); }

    void writeAnalysis(const QString& fileName, const SessionAnalysis& analysis)
    {
        writeFile(fileName, QJsonDocument(analysis.toJson()).toJson());
    }
    void writeFile(const QString& fileName, const QByteArray& bytes)
    {
        QFile file(dir.filePath(QStringLiteral("analysis/") + fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Index writes for the session key fail while the trigger exists.
    void refuseWritesFor(const QString& key)
    {
        database->read([&](AgentSQLSession& sql) {
            sql.execute(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE INSERT ON recognition_records WHEN "
                                       "NEW.session_key = '%1' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                            .arg(key));
        });
    }
    void acceptWritesFor(const QString& key)
    {
        database->read([&](AgentSQLSession& sql) { sql.execute(QStringLiteral("DROP TRIGGER refuse_%1").arg(key)); });
    }
    void backfill()
    {
        RecognitionHistoryFeeder::backfillExisting(index, dir.path());
        RecognitionHistoryFeeder::waitForPendingWrites();
    }
    bool marked() const { return QFile::exists(dir.filePath(RecognitionHistoryFeeder::backfillMarkerFileName)); }
    QSet<QString> indexed() { return index->indexedRecognitionSessions(); }

    test::TempDir dir;
    std::shared_ptr<AgentDatabase> database;
    std::shared_ptr<HistorySearchIndex> index;
};

TEST_F(RecognitionBackfillTest, IndexesOnlySessionFilesTheIndexLacksAndMarksTheFolderWhenAllWent)
{
    const test::ScopedUmask umask(022); // the usual desktop's: a file made as it comes is 0644
    writeAnalysis(QStringLiteral("session_a.json"), analysisOf(QStringLiteral("a")));
    writeAnalysis(QStringLiteral("session_b.JSON"), analysisOf(QStringLiteral("b")));
    writeAnalysis(QStringLiteral("tasks_c.json"), analysisOf(QStringLiteral("c")));
    writeAnalysis(QStringLiteral("session_d.json.bak"), analysisOf(QStringLiteral("d")));
    // The key for the skip is the name without any "session_"; the write uses the id inside.
    writeAnalysis(QStringLiteral("session_session_x.json"), analysisOf(QStringLiteral("inner-x")));
    // Already indexed: its file is not read again, even though it changed since.
    writeAnalysis(QStringLiteral("session_old.json"), analysisOf(QStringLiteral("old")));
    const QList<HistoryRecognitionDocument> kept = RecognitionHistoryFeeder::documents(analysisOf(QStringLiteral("old")));
    index->replaceRecognition(QStringLiteral("old"), kept);
    writeAnalysis(QStringLiteral("session_old.json"), analysisOf(QStringLiteral("old"), {}));

    backfill();

    EXPECT_EQ(indexed(), (QSet<QString>{QStringLiteral("a"), QStringLiteral("inner-x"), QStringLiteral("old")}));
    EXPECT_TRUE(marked());
    EXPECT_EQ(test::fileMode(dir.filePath(RecognitionHistoryFeeder::backfillMarkerFileName)), 0600)
        << "private like the rest of the data folder";
    const HistorySearchIndex::Result found = index->search(recognitionQuery(QStringLiteral("写文档")));
    EXPECT_FALSE(found.hits.isEmpty());

    // Marked: a later start back-fills nothing, whatever the index holds.
    writeAnalysis(QStringLiteral("session_late.json"), analysisOf(QStringLiteral("late")));
    backfill();
    EXPECT_FALSE(indexed().contains(QStringLiteral("late")));
}

// The pass writes every session's records through the connection's cache; when it ends, those
// pages are handed back rather than staying resident for the life of the process.
TEST_F(RecognitionBackfillTest, TheDatabaseCacheThePassFilledIsHandedBackWhenItEnds)
{
    QList<FrameAnalysis> frames;
    for (int i = 0; i < 40; ++i) {
        FrameAnalysis frame = frameAnalysisAt(i, 10 * i);
        frame.analysis.currentStep = QString(400, QChar(0x4E00 + i));
        frames.append(frame);
    }
    for (int i = 0; i < 20; ++i)
        writeAnalysis(QStringLiteral("session_%1.json").arg(i), analysisOf(QString::number(i), frames));
    const qint64 before = database->cacheBytes();

    backfill();

    const qint64 after = database->cacheBytes(); // before the checks below read pages again
    ASSERT_EQ(indexed().size(), 20);
    const qint64 written = database->read([](AgentSQLSession& sql) {
        return *sql.query(QStringLiteral("SELECT SUM(LENGTH(text)) AS n FROM recognition_records")).at(0).integer(QStringLiteral("n"));
    });
    ASSERT_GT(written, 20 * 40 * 400 / 2) << "the pass wrote the frames' steps";
    EXPECT_LE(after, std::max<qint64>(before, 64 * 1024))
        << "the pages of the pass stayed in the cache";
}

TEST_F(RecognitionBackfillTest, AFailedWriteOrAnUnreadableFileKeepsTheMarkerBackUntilANextStartIndexesThem)
{
    writeAnalysis(QStringLiteral("session_a.json"), analysisOf(QStringLiteral("a")));
    writeAnalysis(QStringLiteral("session_b.json"), analysisOf(QStringLiteral("b")));
    writeAnalysis(QStringLiteral("session_c.json"), analysisOf(QStringLiteral("c")));
    writeFile(QStringLiteral("session_broken.json"), "{ not json");
    ASSERT_TRUE(dir.dir().mkpath(QStringLiteral("analysis/session_folder.json"))); // cannot be read
    refuseWritesFor(QStringLiteral("b"));

    LogCapture log;
    backfill();
    EXPECT_EQ(indexed(), (QSet<QString>{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_FALSE(marked());
    EXPECT_TRUE(log.contains(QStringLiteral("[HistorySearch] 补录识别记录失败（b）：")));
    EXPECT_TRUE(log.contains(QStringLiteral("broken")));

    // Next start: the write goes through, but the unreadable entry still holds the marker back.
    acceptWritesFor(QStringLiteral("b"));
    backfill();
    EXPECT_EQ(indexed(), (QSet<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_FALSE(marked());

    // Once it reads, the marker follows; the file that does not decode never held it back.
    ASSERT_TRUE(dir.dir().rmdir(QStringLiteral("analysis/session_folder.json")));
    writeAnalysis(QStringLiteral("session_folder.json"), analysisOf(QStringLiteral("folder")));
    backfill();
    EXPECT_TRUE(indexed().contains(QStringLiteral("folder")));
    EXPECT_TRUE(marked());
}

TEST_F(RecognitionBackfillTest, WithoutIndexOrWithAnEmptyFolder)
{
    RecognitionHistoryFeeder::backfillExisting(nullptr, dir.path());
    RecognitionHistoryFeeder::feed(analysisOf(QStringLiteral("a")), nullptr);
    RecognitionHistoryFeeder::waitForPendingWrites();
    EXPECT_FALSE(marked());

    ASSERT_TRUE(dir.dir().rmdir(QStringLiteral("analysis"))); // a missing folder counts as empty
    backfill();
    EXPECT_TRUE(marked());
}

TEST_F(RecognitionBackfillTest, AFeedReplacesTheSessionsRecordsAndAFailedOneOnlyLogs)
{
    RecognitionHistoryFeeder::feed(analysisOf(QStringLiteral("a")), index);
    RecognitionHistoryFeeder::waitForPendingWrites();
    EXPECT_EQ(indexed(), QSet<QString>{QStringLiteral("a")});

    FrameAnalysis other = frameAnalysisAt(0, 10);
    other.analysis.taskName = QStringLiteral("回复邮件");
    SessionAnalysis changed = analysisOf(QStringLiteral("a"), {other});
    RecognitionHistoryFeeder::feed(changed, index);
    changed.frameAnalyses.clear(); // a change after the call does not reach the queued write
    RecognitionHistoryFeeder::waitForPendingWrites();
    EXPECT_TRUE(index->search(recognitionQuery(QStringLiteral("写文档"))).hits.isEmpty());
    EXPECT_FALSE(index->search(recognitionQuery(QStringLiteral("回复邮件"))).hits.isEmpty());

    refuseWritesFor(QStringLiteral("z"));
    LogCapture log;
    RecognitionHistoryFeeder::feed(analysisOf(QStringLiteral("z")), index);
    RecognitionHistoryFeeder::waitForPendingWrites();
    EXPECT_TRUE(log.contains(QStringLiteral("[HistorySearch] 识别记录入索引失败（z）：")));
    EXPECT_FALSE(indexed().contains(QStringLiteral("z")));
}

// Sessions unlike each other, so that a search tells them apart: `frames` frames each, their steps
// and tasks named after the session.
SessionAnalysis distinctAnalysis(int session, int frames)
{
    QList<FrameAnalysis> seen;
    for (int f = 0; f < frames; ++f) {
        FrameAnalysis frame = frameAnalysisAt(f, 86400.0 * session + 30.0 * f);
        frame.analysis.currentStep = QStringLiteral("核对第%1份预算表的第%2行").arg(session).arg(f);
        frame.analysis.taskName = QStringLiteral("季度预算%1").arg(session);
        seen.append(frame);
    }
    return analysisOf(QStringLiteral("s%1").arg(session), seen);
}

// Every stored record in a stable order, and the full-text index's own check of itself.
QStringList storedRecords(AgentDatabase& database)
{
    return database.read([](AgentSQLSession& sql) {
        QStringList rows;
        for (const AgentSQLRow& row : sql.query(QStringLiteral(
                 "SELECT session_key || '|' || record_key || '|' || kind || '|' || title || '|' || text || '|' || occurred_at AS r "
                 "FROM recognition_records ORDER BY record_key")))
            rows.append(row.string(QStringLiteral("r")).value_or(QString()));
        return rows;
    });
}
void expectIndexIntact(AgentDatabase& database)
{
    EXPECT_NO_THROW(database.read([](AgentSQLSession& sql) {
        sql.execute(QStringLiteral("INSERT INTO recognition_records_fts(recognition_records_fts) VALUES ('integrity-check')"));
    }));
    const qint64 settings = database.read([](AgentSQLSession& sql) {
        return *sql.query(QStringLiteral("SELECT COUNT(*) AS n FROM recognition_records_fts_config WHERE k = 'automerge'"))
                    .at(0)
                    .integer(QStringLiteral("n"));
    });
    EXPECT_EQ(settings, 0) << "the pass left its merge setting in the file";
}

// In a child that is to die inside a write: each connection it opens knows vesk_test_kill().
int installKillFunction(sqlite3* db, char**, const sqlite3_api_routines*)
{
    return sqlite3_create_function(
        db, "vesk_test_kill", 0, SQLITE_UTF8, nullptr, [](sqlite3_context*, int, sqlite3_value**) { test::killNow(); }, nullptr,
        nullptr);
}

// A first start killed in the middle of its back-fill, inside the write of one recording: what
// the index holds then are whole recordings, and no marker; the next start's pass completes it,
// and the index answers as one whose pass was never interrupted.
TEST_F(RecognitionBackfillTest, AKillInsideThePassLosesNothingAndTheNextPassCompletesTheIndex)
{
    constexpr int sessions = 6;
    test::TempDir uninterrupted;
    ASSERT_TRUE(uninterrupted.dir().mkpath(QStringLiteral("analysis")));
    for (int i = 1; i <= sessions; ++i) {
        writeAnalysis(QStringLiteral("session_s%1.json").arg(i), distinctAnalysis(i, 30));
        QFile file(uninterrupted.filePath(QStringLiteral("analysis/session_s%1.json").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(distinctAnalysis(i, 30).toJson()).toJson());
    }
    const auto referenceDatabase =
        AgentDatabase::open(uninterrupted.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
    const auto reference = std::make_shared<HistorySearchIndex>(referenceDatabase);
    RecognitionHistoryFeeder::backfillNow(reference, uninterrupted.path());
    ASSERT_TRUE(QFile::exists(uninterrupted.filePath(RecognitionHistoryFeeder::backfillMarkerFileName)));

    // The child dies at the 11th record of the fourth recording.
    database->read([](AgentSQLSession& sql) {
        sql.execute(QStringLiteral("CREATE TRIGGER kill_inside BEFORE INSERT ON recognition_records "
                                   "WHEN NEW.record_key = 's4#f10' BEGIN SELECT vesk_test_kill(); END"));
    });
    const QString path = database->url();
    test::expectKilledIn([&] {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(installKillFunction));
        const auto childIndex = std::make_shared<HistorySearchIndex>(AgentDatabase::open(path, AgentSchema::migrations()));
        RecognitionHistoryFeeder::backfillNow(childIndex, dir.path());
        ::_exit(1); // never reached the kill
    });
    database->read([](AgentSQLSession& sql) { sql.execute(QStringLiteral("DROP TRIGGER kill_inside")); });

    EXPECT_FALSE(marked());
    // The pass had put merging off; the next pass is the one to merge and set it back.
    const QList<AgentSQLRow> held = database->read([](AgentSQLSession& sql) {
        return sql.query(QStringLiteral("SELECT v FROM recognition_records_fts_config WHERE k = 'automerge'"));
    });
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held.first().at(0), AgentSQLValue(0));
    const QSet<QString> afterKill = indexed();
    EXPECT_FALSE(afterKill.contains(QStringLiteral("s4")));
    const QStringList referenceRecords = storedRecords(*referenceDatabase);
    for (const QString& row : storedRecords(*database)) {
        EXPECT_TRUE(referenceRecords.contains(row)) << "a record the whole pass does not write: " << row.toStdString();
    }
    const QStringList afterKillRecords = storedRecords(*database);
    for (const QString& row : referenceRecords) {
        if (afterKill.contains(row.section(QLatin1Char('|'), 0, 0))) {
            EXPECT_TRUE(afterKillRecords.contains(row)) << "a recording only partly in: " << row.toStdString();
        }
    }

    RecognitionHistoryFeeder::backfillNow(index, dir.path());

    EXPECT_TRUE(marked());
    EXPECT_EQ(storedRecords(*database), referenceRecords);
    for (const QString& query : {QStringLiteral("季度预算4"), QStringLiteral("第2份预算表的第7行"), QStringLiteral("预算表"),
                                 QStringLiteral("doc 第5份")}) {
        HistorySearchRequest request = recognitionQuery(query);
        request.limit = HistorySearchIndex::maxLimit;
        const HistorySearchIndex::Result found = index->search(request);
        EXPECT_EQ(found, reference->search(request)) << query.toStdString();
        EXPECT_FALSE(found.hits.isEmpty()) << query.toStdString();
    }
    expectIndexIntact(*database);
    expectIndexIntact(*referenceDatabase);
}

// A history of more recordings than FTS5 lets an index hold segments (2,000): with merging held
// each recording's commit writes one, so the pass merges on its way, and the index stays whole.
TEST_F(RecognitionBackfillTest, APassOverMoreRecordingsThanAnIndexHoldsSegmentsKeepsItWhole)
{
    constexpr int sessions = 2050;
    for (int i = 1; i <= sessions; ++i)
        writeAnalysis(QStringLiteral("session_s%1.json").arg(i), distinctAnalysis(i, 1));
    RecognitionHistoryFeeder::backfillNow(index, dir.path());
    EXPECT_TRUE(marked());
    EXPECT_EQ(indexed().size(), sessions);
    for (const QString& query : {QStringLiteral("季度预算2050"), QStringLiteral("第1999份预算表")}) {
        const HistorySearchIndex::Result found = index->search(recognitionQuery(query));
        EXPECT_EQ(found.mode, HistorySearchIndex::Mode::trigram);
        EXPECT_FALSE(found.hits.isEmpty()) << query.toStdString();
    }
    expectIndexIntact(*database);
}

// A pass stopped by the application's quit (or by a failure) writes no marker and leaves the index
// merging its segments as before.
TEST_F(RecognitionBackfillTest, AStoppedPassLeavesNoMarkerAndTheIndexAsItFoundIt)
{
    for (int i = 1; i <= 3; ++i)
        writeAnalysis(QStringLiteral("session_s%1.json").arg(i), distinctAnalysis(i, 5));
    RecognitionHistoryFeeder::backfillNow(index, dir.path(), std::make_shared<const std::atomic_bool>(true));
    EXPECT_FALSE(marked());
    EXPECT_TRUE(indexed().isEmpty());
    expectIndexIntact(*database);
}

} // namespace
} // namespace vesk
