#include "sessions/session_store_fixture.h"

#include "core/base/log.h"
#include "core/base/ordered_writer.h"

#include <QSignalSpy>

namespace vesk {
namespace {

using namespace test;

class DecisionLogTest : public SessionStoreFixture {
protected:
    // Local times, so that the day keys are the ones the user sees.
    QDateTime local(int day, int hour, int minute = 0) const
    {
        return QDateTime(QDate(2025, 3, day), QTime(hour, minute), Qt::LocalTime).toUTC();
    }
};

TEST_F(DecisionLogTest, DecisionsAreWrittenCompactlyAndComeBackAfterARestart)
{
    SessionStore& s = makeStore();
    EXPECT_TRUE(s.todayDecisions().isEmpty());
    s.recordDecision(decisionOn("d1", "a1", DecisionType::accepted, clock.now()));
    flushStore();
    QFile file(decisionFile(clock.now()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains('\n')) << "compact";
    EXPECT_EQ(makeStore().todayDecisions().size(), 1);
}

TEST_F(DecisionLogTest, TheDayFileIsWrittenInTheBackgroundInTheOrderAskedFor)
{
    SessionStore& s = makeStore();
    OrderedWriter& writer = s.inboxPersistence().writer();
    writer.hold();
    s.recordDecision(decisionOn("first", "a1", DecisionType::accepted, clock.now()));
    s.recordDecision(decisionOn("second", "a2", DecisionType::skipped, clock.now()));
    EXPECT_FALSE(QFileInfo::exists(decisionFile(clock.now()))) << "the recording did not wait for the disk";
    s.retractDecisions(u("a1"), DecisionType::accepted); // reads the files: what was asked for lands first
    s.recordDecision(decisionOn("third", "a3", DecisionType::accepted, clock.now()));
    QStringList stored;
    for (const SuggestionDecision& decision : readDecisions(decisionFile(clock.now())))
        stored.append(decision.id);
    EXPECT_EQ(stored, (QStringList{"second", "third"})) << "the latest state of the day, never an earlier one";
    EXPECT_EQ(s.adoptionStats(1), (SessionStore::AdoptionStats{1, 1, 0})) << "the statistics read what was recorded";
}

TEST_F(DecisionLogTest, AFailedBackgroundWriteShowsItsNoticeAndTheDayIsWrittenWholeWithTheNextSave)
{
    SessionStore& s = makeStore();
    // A folder where the day's file should be: the write cannot replace it.
    ASSERT_TRUE(QDir().mkpath(decisionFile(clock.now())));
    s.recordDecision(decisionOn("lost", "a1", DecisionType::accepted, clock.now()));
    flushStore();
    ASSERT_TRUE(s.backfillNotice());
    EXPECT_TRUE(s.backfillNotice()->startsWith(u("决策记录保存失败："))) << s.backfillNotice()->toStdString();

    ASSERT_TRUE(QDir(decisionFile(clock.now())).removeRecursively());
    s.recordDecision(decisionOn("next", "a2", DecisionType::skipped, clock.now()));
    EXPECT_EQ(readDecisions(decisionFile(clock.now())).size(), 2);
}

TEST_F(DecisionLogTest, PastMidnightEachDecisionStaysInTheFileOfItsOwnDay)
{
    clock.setNow(local(4, 23, 50));
    const QDateTime before = clock.now();
    SessionStore& s = makeStore();
    s.recordDecision(decisionOn("late", "a1", DecisionType::accepted, clock.now()));
    clock.setNow(local(5, 0, 5));
    s.recordDecision(decisionOn("early", "a2", DecisionType::skipped, clock.now()));

    EXPECT_EQ(readDecisions(decisionFile(before)).size(), 1);
    const auto next = readDecisions(decisionFile(clock.now()));
    ASSERT_EQ(next.size(), 1) << "the previous day's decision is not copied over";
    EXPECT_EQ(next.first().id, u("early"));
    EXPECT_EQ(s.todayDecisions().size(), 2);
    EXPECT_EQ(s.adoptionStats(2), (SessionStore::AdoptionStats{1, 1, 0})) << "nothing counted twice";
}

TEST_F(DecisionLogTest, OneUnreadableRecordCostsOnlyItselfAndTheFileIsKeptAsideBeforeItIsRewritten)
{
    QJsonArray records{decisionOn("good", "a1", DecisionType::accepted, clock.now()).toJson(),
                       QJsonObject{{u("id"), u("bad")}, {u("actionId"), u("a2")}}};
    writeJson(decisionFile(clock.now()), QJsonDocument(records));
    LogCapture log;
    SessionStore& s = makeStore();
    ASSERT_EQ(s.todayDecisions().size(), 1);
    EXPECT_TRUE(log.contains(u("[SessionStore][WARN]")));
    EXPECT_EQ(s.feedbackRecords(1).size(), 1);

    s.recordDecision(decisionOn("new", "a3", DecisionType::skipped, clock.now()));
    EXPECT_EQ(readDecisions(decisionFile(clock.now())).size(), 2);
    const QStringList aside = asideFiles(decisionFile(clock.now()));
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QDir(analysisDir()).filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("\"bad\""));
}


TEST_F(DecisionLogTest, ADayFileThatIsNotJsonIsKeptAsideAndTheDayStartsAfresh)
{
    QDir().mkpath(analysisDir());
    QFile broken(decisionFile(clock.now()));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("[{\"id\": \"cut off");
    broken.close();
    SessionStore& s = makeStore();
    EXPECT_TRUE(s.todayDecisions().isEmpty());
    const QStringList aside = asideFiles(decisionFile(clock.now()));
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QDir(analysisDir()).filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("[{\"id\": \"cut off"));

    s.recordDecision(decisionOn("new", "a3", DecisionType::skipped, clock.now()));
    EXPECT_EQ(readDecisions(decisionFile(clock.now())).size(), 1);
}
TEST_F(DecisionLogTest, BeforeThePreloadTheLastFourteenDaysAnswerAndAfterItEveryDay)
{
    writeDecisions(decisionFile(clock.now().addDays(-3)), {decisionOn("recent", "a1", DecisionType::skipped, clock.now())});
    writeDecisions(decisionFile(clock.now().addDays(-20)), {decisionOn("old", "a2", DecisionType::accepted, clock.now())});
    writeDecisions(analysisFile(u("decisions_"), u("undated")), {decisionOn("undated", "a3", DecisionType::accepted, clock.now())});
    auto gate = std::make_unique<PoolGate>(pool);
    SessionStore& s = makeStore(false);
    EXPECT_EQ(s.allDecisions().size(), 1);
    EXPECT_FALSE(s.hasAcceptedDecision(u("a2")));
    QSignalSpy told(&s, &SessionStore::todayDecisionsChanged);
    gate.reset();
    ASSERT_TRUE(spinUntil([&] { return s.decisionCacheComplete(); }));
    EXPECT_EQ(s.allDecisions().size(), 3);
    EXPECT_TRUE(s.hasAcceptedDecision(u("a2")));
    // Whoever counts the inbox (the sidebar's 任务, the tasks page's 待确认) is told: a suggestion
    // decided on an older day has left it.
    EXPECT_EQ(told.size(), 1);
}

TEST_F(DecisionLogTest, ThePreloadedDecisionsAreHeldWithoutSpareRoom)
{
    // Many days of a few decisions each: appending them one file at a time grows the list past its count.
    for (int day = 1; day <= 40; ++day) {
        const QDateTime at = clock.now().addDays(-day);
        writeDecisions(decisionFile(at), {decisionOn("a", "a1", DecisionType::skipped, at),
                                          decisionOn("b", "a2", DecisionType::accepted, at),
                                          decisionOn("c", "a3", DecisionType::completed, at)});
    }
    SessionStore& s = makeStore(false);
    ASSERT_TRUE(spinUntil([&] { return s.decisionCacheComplete(); }));
    ASSERT_TRUE(s.todayDecisions().isEmpty());
    const QList<SuggestionDecision> all = s.allDecisions(); // shares the preloaded list when today has none
    EXPECT_EQ(all.size(), 120);
    EXPECT_EQ(all.capacity(), all.size());
}

TEST_F(DecisionLogTest, AnAcceptanceCountsForEverySuggestionMergedIntoTheAcceptedOne)
{
    SessionStore& s = makeStore();
    s.recordDecision(decisionOn("d1", "primary", DecisionType::accepted, clock.now()));
    s.recordDecision(decisionOn("d2", "done-only", DecisionType::completed, clock.now()));
    ledger->record(u("absorbed"), u("primary"), u("test"), std::nullopt, std::nullopt, clock.now());
    EXPECT_TRUE(s.hasAcceptedDecision(u("absorbed")));
    EXPECT_FALSE(s.hasAcceptedDecision(u("done-only")));
}

TEST_F(DecisionLogTest, RetractionRewritesEveryFileThatHeldAMatchWhateverItsDecisionsDay)
{
    const QDateTime threeDaysAgo = clock.now().addDays(-3);
    // A file of one day holding a decision stamped on another day.
    writeDecisions(decisionFile(threeDaysAgo), {decisionOn("moved", "a1", DecisionType::skipped, clock.now().addDays(-9)),
                                                decisionOn("other", "a1", DecisionType::accepted, threeDaysAgo)});
    writeDecisions(decisionFile(clock.now().addDays(-5)), {decisionOn("lonely", "a2", DecisionType::skipped, clock.now())});
    auto gate = std::make_unique<PoolGate>(pool);
    SessionStore& s = makeStore(false);
    s.recordDecision(decisionOn("today", "a1", DecisionType::skipped, clock.now()));

    s.retractDecisions(u("a1"), DecisionType::skipped);
    EXPECT_TRUE(s.decisionCacheComplete());
    gate.reset();
    EXPECT_EQ(readDecisions(decisionFile(threeDaysAgo)).size(), 1) << "the accepted decision of a1 stays";
    EXPECT_TRUE(readDecisions(decisionFile(clock.now())).isEmpty());
    EXPECT_TRUE(s.todayDecisions().isEmpty());

    s.retractDecisionIDs({u("lonely")});
    QFile emptied(decisionFile(clock.now().addDays(-5)));
    ASSERT_TRUE(emptied.open(QIODevice::ReadOnly));
    EXPECT_EQ(emptied.readAll().trimmed(), QByteArray("[]"));

    SessionStore& restarted = makeStore();
    QStringList remaining;
    for (const auto& d : restarted.allDecisions())
        remaining.append(d.id);
    EXPECT_EQ(remaining, QStringList{"other"}) << "no retracted decision comes back";
}

TEST_F(DecisionLogTest, InsideABatchPastDaysAreWrittenAtOnceAndTodayAtTheClose)
{
    writeDecisions(decisionFile(clock.now().addDays(-2)), {decisionOn("past", "a1", DecisionType::skipped, clock.now().addDays(-2))});
    SessionStore& s = makeStore();
    s.recordDecision(decisionOn("now", "a1", DecisionType::skipped, clock.now()));
    s.beginBatchWrites();
    s.retractDecisions(u("a1"), DecisionType::skipped);
    EXPECT_TRUE(readDecisions(decisionFile(clock.now().addDays(-2))).isEmpty());
    EXPECT_EQ(readDecisions(decisionFile(clock.now())).size(), 1);
    EXPECT_TRUE(s.feedbackRecords(1).size() == 1) << "statistics read the files";
    s.endBatchWrites();
    EXPECT_TRUE(readDecisions(decisionFile(clock.now())).isEmpty());
}

TEST_F(DecisionLogTest, StatisticsMapKindsByNameAndLeaveCompletedOutOfTheAdoptionRate)
{
    SessionStore& s = makeStore();
    s.recordDecision(decisionOn("1", "a", DecisionType::accepted, clock.now()));
    s.recordDecision(decisionOn("2", "b", DecisionType::draftOnly, clock.now()));
    s.recordDecision(decisionOn("3", "c", DecisionType::completed, clock.now()));
    const auto records = s.feedbackRecords(0);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records.at(1).kind, SuggestionFeedbackRecord::Kind::draftOnly);
    EXPECT_EQ(records.at(2).kind, SuggestionFeedbackRecord::Kind::completed);
    EXPECT_EQ(s.adoptionStats(14), (SessionStore::AdoptionStats{1, 0, 1}));
}

} // namespace
} // namespace vesk
