#include "sessions/session_store_fixture.h"

#include "core/base/log.h"
#include "support/fake_platform.h"

namespace vesk {
namespace {

using namespace test;

// What the insight manager was told.
class RecordingInsights final : public SessionInsights {
public:
    void showWorkMetrics(const QList<FrameAnalysis>& frames, const QMap<QString, qint64>&, const QList<RecordingSession>&,
                         double interval) override
    {
        shown.append({frames.size(), interval});
    }
    void clearWorkMetrics() override { ++cleared; }
    void refreshTodayInsights(const QList<RecordingSession>& sessions) override { todayRefreshes.append(sessions.size()); }
    void refreshWorkspaceSummary(const QList<RecordingSession>& sessions, const QString& owner, const QStringList&) override
    {
        summaryRefreshes.append(sessions.size());
        owners.append(owner);
    }
    QList<std::pair<qsizetype, double>> shown;
    int cleared = 0;
    QList<qsizetype> todayRefreshes;
    QList<qsizetype> summaryRefreshes;
    QStringList owners;
};

class SessionIndexTest : public SessionStoreFixture {
protected:
    QString indexPath() const { return data.filePath(u("sessions.json")); }
    const QDateTime t1 = QDateTime(QDate(2025, 3, 3), QTime(10, 0), Qt::UTC);
    const QDateTime t2 = QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::UTC);
};

TEST_F(SessionIndexTest, AnIndexRoundTripsToTheSecondAndOlderEntriesGainTheirDefaultedKeys)
{
    writeRaw(indexPath(), QByteArray("[{\"sessionId\": \"") + sessionName(t1).toUtf8()
                              + "\", \"startTime\": \"2025-03-03T10:00:00Z\", \"frameCount\": 4, \"directory\": \"/x\"}]");
    SessionStore& s = makeStore();
    s.loadSessions();
    ASSERT_EQ(s.sessions().size(), 1);
    EXPECT_FALSE(s.sessions().first().hasAnalysis);
    EXPECT_TRUE(s.sessions().first().audioFiles.isEmpty());

    RecordingSession recorded = session(t2.addMSecs(700));
    s.setSessions({recorded, s.sessions().first()});
    ASSERT_TRUE(s.saveSessions());
    const QJsonArray written = QJsonDocument::fromJson([&] {
                                   QFile f(indexPath());
                                   f.open(QIODevice::ReadOnly);
                                   return f.readAll();
                               }())
                                   .array();
    EXPECT_TRUE(written.at(1).toObject().contains(u("hasAnalysis")));
    EXPECT_TRUE(written.at(1).toObject().contains(u("audioFiles")));
    EXPECT_FALSE(written.at(1).toObject().contains(u("endTime")));

    SessionStore& reloaded = makeStore();
    reloaded.loadSessions();
    ASSERT_EQ(reloaded.sessions().size(), 2);
    EXPECT_EQ(reloaded.sessions().first().startTime, t2) << "whole seconds only";
}

TEST_F(SessionIndexTest, AnUndecodableIndexIsKeptAsideSoTheNextSaveCannotEraseTheRecordings)
{
    const QByteArray original = "[{\"sessionId\": \"a\", \"startTime\": \"2025-03-03T10:00:00Z\", \"directory\": \"/x\"}]";
    writeRaw(indexPath(), original);
    LogCapture log;
    SessionStore& s = makeStore();
    s.loadSessions();
    EXPECT_TRUE(s.sessions().isEmpty());
    EXPECT_TRUE(log.contains(u("[SessionStore][WARN]")));
    const QStringList aside = asideFiles(indexPath());
    ASSERT_EQ(aside.size(), 1);

    s.setSessions({session(t2)});
    ASSERT_TRUE(s.saveSessions());
    QFile kept(data.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), original) << "the recordings of the unreadable index are still there";
}

TEST_F(SessionIndexTest, LoadingFlagsSessionsWhoseAnalysisOrLegacyTaskFileExistsAndSavesOnce)
{
    SessionStore& s = makeStore();
    s.loadSessions();
    EXPECT_FALSE(QFile::exists(indexPath())) << "no index: nothing to synchronise, nothing written";

    const RecordingSession modern = session(t1, false);
    const RecordingSession legacy = session(t2, false);
    const RecordingSession none = session(t2.addSecs(60), false);
    // Saved while the model answered none of its frames: it waits for the model, file or not.
    const RecordingSession awaiting = session(t2.addSecs(120), false);
    writeAnalysis(analysis(modern.sessionId));
    writeRaw(analysisFile(u("tasks_"), legacy.sessionId), "[]");
    SessionAnalysis fallback = analysis(awaiting.sessionId);
    fallback.aiCompleted = false;
    fallback.aiFailureMessage = u("无法连接模型服务");
    writeAnalysis(fallback);
    s.setSessions({modern, legacy, none, awaiting});
    s.saveSessions();

    s.loadSessions();
    EXPECT_TRUE(s.sessions().at(0).hasAnalysis);
    EXPECT_TRUE(s.sessions().at(1).hasAnalysis);
    EXPECT_FALSE(s.sessions().at(2).hasAnalysis);
    EXPECT_FALSE(s.sessions().at(3).hasAnalysis);
    SessionStore& again = makeStore();
    again.loadSessions();
    EXPECT_TRUE(again.sessions().at(1).hasAnalysis) << "the flags were saved";
    EXPECT_FALSE(again.sessions().at(3).hasAnalysis);
}

TEST_F(SessionIndexTest, TotalTimeReadsInHoursAndMinutes)
{
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = {{0, "0m"}, {2700, "45m"}, {3599, "59m"}, {3600, "1h 0m"}, {7500, "2h 5m"}};
    SessionStore& s = makeStore();
    for (const auto& c : cases) {
        RecordingSession r = session(t1);
        r.endTime = t1.addSecs(c.seconds);
        s.setSessions(c.seconds ? QList<RecordingSession>{r} : QList<RecordingSession>{});
        EXPECT_EQ(s.formattedTotalTime(), u(c.text)) << c.seconds;
    }
    RecordingSession running = session(clock.now().addSecs(-60));
    running.endTime.reset();
    s.setSessions({running});
    clock.advance(std::chrono::seconds(60));
    EXPECT_DOUBLE_EQ(s.totalRecordingTime(), 120) << "a running recording counts to now";
}

TEST_F(SessionIndexTest, DeletionTrashesTheFolderAndAnalysisAndClearsTheSelectedView)
{
    SessionStore& s = makeStore();
    const RecordingSession target = session(t1);
    const RecordingSession other = session(t2);
    QDir().mkpath(target.directory);
    writeAnalysis(analysis(target.sessionId));
    SessionAnalysisSummaries::writeMade({*SessionAnalysisSummaries::read(analysisDir(), target.sessionId).made});
    ASSERT_TRUE(QFile::exists(analysisFile(u("summary_"), target.sessionId)));
    writeRaw(analysisFile(u("feedback_"), target.sessionId), "{}");
    s.setSessions({other, target});
    s.setSelectedSessionId(target.sessionId);
    s.setCurrentTasks({TaskSegment{u("t"), u("任务"), {}, 0, 1, {}, 0.5}});
    s.setCurrentPendingActions({card("a1", "保留在收件箱的建议")});
    QStringList removed;
    s.recognitionHistoryRemove = [&](const QString& id) { removed.append(id); };
    RecordingInsights insights;

    EXPECT_FALSE(s.deleteSession(target, true, target.sessionId, false, std::nullopt, &insights).removed);
    EXPECT_FALSE(s.deleteSession(target, false, std::nullopt, true, target.sessionId, &insights).removed);
    EXPECT_TRUE(trashed.isEmpty());

    const auto result = s.deleteSession(target, false, std::nullopt, false, std::nullopt, &insights);
    EXPECT_TRUE(result.removed);
    EXPECT_TRUE(result.problems.isEmpty());
    EXPECT_EQ(trashed.size(), 2);
    EXPECT_FALSE(QFile::exists(target.directory));
    EXPECT_TRUE(QFile::exists(analysisFile(u("feedback_"), target.sessionId))) << "feedback keeps counting";
    EXPECT_FALSE(QFile::exists(analysisFile(u("summary_"), target.sessionId))) << "made from the analysis alone";
    EXPECT_EQ(removed, QStringList{target.sessionId});
    EXPECT_EQ(s.sessions().size(), 1);
    EXPECT_FALSE(s.selectedSessionId());
    EXPECT_TRUE(s.currentTasks().isEmpty());
    EXPECT_EQ(s.currentPendingActions().size(), 1);
    EXPECT_EQ(insights.cleared, 1);
    EXPECT_EQ(insights.todayRefreshes, QList<qsizetype>{1});
    EXPECT_EQ(insights.owners, QStringList{QString()});
}

TEST_F(SessionIndexTest, DeletionTrashesNothingOutsideTheCapturesFolderOrNamedByAForeignIdAndReportsIt)
{
    test::TempDir elsewhere;
    QDir().mkpath(elsewhere.filePath(u("precious")));
    writeRaw(data.filePath(u("settings.json")), "{}");
    RecordingSession outside = session(t1);
    outside.directory = elsewhere.filePath(u("precious"));
    RecordingSession climbing = session(t2);
    climbing.sessionId = u("../settings");
    climbing.directory = QDir(capturesDir()).filePath(u("../../") + QFileInfo(elsewhere.path()).fileName() + u("/precious"));
    SessionStore& s = makeStore();
    s.setSessions({outside, climbing});

    LogCapture log;
    const auto first = s.deleteSession(outside, false, std::nullopt, false, std::nullopt, nullptr);
    const auto second = s.deleteSession(climbing, false, std::nullopt, false, std::nullopt, nullptr);
    EXPECT_TRUE(trashed.isEmpty());
    EXPECT_TRUE(QDir(elsewhere.filePath(u("precious"))).exists());
    EXPECT_TRUE(QFile::exists(data.filePath(u("settings.json"))));
    EXPECT_EQ(first.problems.size(), 1);
    EXPECT_EQ(second.problems.size(), 2);
    EXPECT_TRUE(log.contains(u("[SessionStore][WARN]")));
    EXPECT_TRUE(s.sessions().isEmpty()) << "the entries still leave the index";
}

// An entry whose folder is another recording's (or any other folder in captures) trashes nothing
// of it: only "captures/<its own id>" goes.
TEST_F(SessionIndexTest, DeletionTrashesOnlyTheRecordingsOwnFolder)
{
    const RecordingSession other = session(t2);
    QDir().mkpath(other.directory);
    QDir().mkpath(QDir(capturesDir()).filePath(u("shared")));
    RecordingSession pointingAtOther = session(t1);
    pointingAtOther.directory = other.directory;
    RecordingSession pointingAtShared = session(t1.addSecs(1));
    pointingAtShared.directory = QDir(capturesDir()).filePath(u("shared"));
    RecordingSession trailingBreak = session(t1.addSecs(2));
    QDir().mkpath(trailingBreak.directory);
    trailingBreak.sessionId += QLatin1Char('\n');
    SessionStore& s = makeStore();
    s.setSessions({other, pointingAtOther, pointingAtShared, trailingBreak});

    for (const RecordingSession& entry : {pointingAtOther, pointingAtShared, trailingBreak}) {
        const auto result = s.deleteSession(entry, false, std::nullopt, false, std::nullopt, nullptr);
        EXPECT_TRUE(result.removed);
        EXPECT_FALSE(result.problems.isEmpty()) << entry.directory.toStdString();
    }
    EXPECT_TRUE(trashed.isEmpty());
    EXPECT_TRUE(QDir(other.directory).exists());
    EXPECT_TRUE(QDir(QDir(capturesDir()).filePath(u("shared"))).exists());
    EXPECT_EQ(s.sessions(), QList<RecordingSession>{other});
}

TEST_F(SessionIndexTest, AFailedTrashIsReportedAndTheEntryStillLeavesTheIndex)
{
    const RecordingSession target = session(t1);
    QDir().mkpath(target.directory);
    SessionStore& s = makeStore();
    s.setSessions({target});
    trashFails = true;
    const auto result = s.deleteSession(target, false, std::nullopt, false, std::nullopt, nullptr);
    EXPECT_TRUE(result.removed);
    ASSERT_EQ(result.problems.size(), 1);
    EXPECT_TRUE(result.problems.first().contains(u("trash is full")));
    EXPECT_TRUE(s.sessions().isEmpty());
}

TEST_F(SessionIndexTest, EveryFileTheStoreWritesIsPrivateToTheUser)
{
    SessionStore& s = makeStore();
    s.setSessions({session(t1)});
    s.saveSessions();
    s.recordDecision(decisionOn("d", "a", DecisionType::accepted, clock.now()));
    s.saveAnalysis(analysis(sessionName(t1)));
    s.setSelectedSessionId(sessionName(t1));
    s.submitFeedback(1, true, {}, std::nullopt);
    constexpr QFileDevice::Permissions modeBits(0x7077);
    for (const QString& path : {indexPath(), decisionFile(clock.now()), analysisFile(u("session_"), sessionName(t1)),
                                analysisFile(u("feedback_"), sessionName(t1)), data.filePath(PendingInboxPersistence::fileName)})
        EXPECT_EQ(QFileInfo(path).permissions() & modeBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner) << path.toStdString();
}

TEST_F(SessionIndexTest, OpeningASessionShowsItsScreenshotsFolderWhenThereIsOne)
{
    FakeWorkspace workspace;
    SessionStore::Dependencies d = dependencies();
    d.workspace = &workspace;
    SessionStore s(d);
    const RecordingSession r = session(t1);
    QDir().mkpath(r.directory);
    EXPECT_TRUE(runTask(s.openSessionInFinder(r)));
    QDir().mkpath(QDir(r.directory).filePath(u("screenshots")));
    workspace.openSucceeds = false; // no file manager took it: said, not passed over
    EXPECT_FALSE(runTask(s.openSessionInFinder(r)));
    ASSERT_EQ(workspace.openedUrls.size(), 2);
    EXPECT_EQ(workspace.openedUrls.at(0), QUrl::fromLocalFile(r.directory));
    EXPECT_EQ(workspace.openedUrls.at(1), QUrl::fromLocalFile(QDir(r.directory).filePath(u("screenshots"))));
}

} // namespace
} // namespace vesk
