#include "core/base/log.h"
#include "core/insights/insight_manager.h"
#include "insights/insights_fixtures.h"
#include "support/settings_fixture.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::framesOf;
using test::session;

class InsightManagerTest : public test::SettingsFixture {
protected:
    void SetUp() override
    {
        clock.setNow(at(2025, 3, 14, 18, 0));
        settings = makeStore();
        settings->setCaptureInterval(2);
        manager = makeManager();
    }

    std::unique_ptr<InsightManager> makeManager()
    {
        return std::make_unique<InsightManager>(test::insightDependencies(home.path(), reader, *settings, clock));
    }

    QString path() const { return home.filePath(QStringLiteral("insights.json")); }
    QByteArray fileBytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& bytes)
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QStringList asideFiles() const
    {
        return QDir(home.path()).entryList({QStringLiteral("insights.json.corrupt-*")}, QDir::Files);
    }

    // A session of today with `frames` analysed frames of Xcode.
    RecordingSession today(const QString& id, int frames, const QDateTime& start = at(2025, 3, 14, 9, 0))
    {
        reader.put(test::analysisOf(id, framesOf(QStringList(frames, QStringLiteral("Xcode")), start),
                                    {{"Xcode", frames}}, {test::task("写代码")}));
        return session(id, start, start.addSecs(600));
    }

    const Insight* cardOf(InsightType type) const
    {
        for (const Insight& card : manager->insights()) {
            if (card.type == type)
                return &card;
        }
        return nullptr;
    }

    test::FakeAnalysisReader reader;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<InsightManager> manager;
};

TEST_F(InsightManagerTest, RefreshUsesOnlyTodaysAnalysedSessionsAndWritesTheCards)
{
    const QList<RecordingSession> sessions{
        today("t1", 12),
        session("late", at(2025, 3, 13, 23, 50), at(2025, 3, 14, 0, 30)), // began yesterday
        session("pending", at(2025, 3, 14, 11, 0), at(2025, 3, 14, 11, 5), false),
    };
    reader.put(test::analysisOf("late", framesOf(QStringList(40, QStringLiteral("Slack")), at(2025, 3, 13, 23, 50))));
    QSignalSpy changed(manager.get(), &InsightManager::insightsChanged);
    manager->refreshTodayInsights(sessions);

    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(manager->insights().size(), 6); // trend, deep work and focus cards; three locked
    EXPECT_EQ(manager->insights()[0].sessionIds, (QStringList{"t1", "late", "pending"})); // all sessions
    EXPECT_EQ(cardOf(InsightType::deepWork)->metric, QStringLiteral("100%"));
    EXPECT_TRUE(cardOf(InsightType::efficiency)->isLocked);

    const QJsonArray written = QJsonDocument::fromJson(fileBytes()).array();
    ASSERT_EQ(written.size(), 6);
    EXPECT_EQ(Insight::fromJson(written[1].toObject()), manager->insights()[1]);
    EXPECT_TRUE(fileBytes().contains("[\n    {\n        \"")); // pretty-printed
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther;
    EXPECT_FALSE(QFile::permissions(path()) & others);
}

TEST_F(InsightManagerTest, NothingAnalysedTodayClearsCardsAndMetricsButKeepsTheFile)
{
    manager->refreshTodayInsights({today("t1", 12)});
    manager->setWorkMetrics(WorkMetrics::empty());
    const QByteArray before = fileBytes();
    ASSERT_FALSE(before.isEmpty());

    reader.analyses.remove("t1"); // the file went missing
    QSignalSpy metrics(manager.get(), &InsightManager::workMetricsChanged);
    manager->refreshTodayInsights({session("t1", at(2025, 3, 14, 9, 0), at(2025, 3, 14, 9, 10))});
    EXPECT_TRUE(manager->insights().isEmpty());
    EXPECT_FALSE(manager->workMetrics());
    EXPECT_EQ(metrics.count(), 1);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(InsightManagerTest, FlagsFollowTheCardTypeAcrossRefreshes)
{
    const QList<RecordingSession> sessions{today("t1", 12), today("t2", 1, at(2025, 3, 14, 13, 0))};
    manager->refreshTodayInsights(sessions);
    manager->markInsightAsRead(cardOf(InsightType::focus)->id);
    manager->dismissInsight(cardOf(InsightType::trend)->id);
    manager->dismissInsight(cardOf(InsightType::fragmentation)->id); // locked now, unlocked later
    const QUuid oldFocus = cardOf(InsightType::focus)->id;

    reader.put(test::analysisOf("t2", framesOf(QStringList(40, QStringLiteral("Xcode")), at(2025, 3, 14, 13, 0))));
    manager->refreshTodayInsights(sessions);
    EXPECT_NE(cardOf(InsightType::focus)->id, oldFocus);
    EXPECT_TRUE(cardOf(InsightType::focus)->isRead);
    EXPECT_FALSE(cardOf(InsightType::focus)->isDismissed);
    EXPECT_TRUE(cardOf(InsightType::trend)->isDismissed);
    EXPECT_FALSE(cardOf(InsightType::fragmentation)->isLocked);
    EXPECT_TRUE(cardOf(InsightType::fragmentation)->isDismissed);

    // A type that is not produced any more forgets its dismissal.
    manager->refreshTodayInsights(sessions.mid(0, 1));
    EXPECT_FALSE(cardOf(InsightType::trend));
    manager->refreshTodayInsights(sessions);
    EXPECT_FALSE(cardOf(InsightType::trend)->isDismissed);

    // An id from before the refresh does nothing and writes nothing.
    const QByteArray before = fileBytes();
    QSignalSpy changed(manager.get(), &InsightManager::insightsChanged);
    manager->markInsightAsRead(oldFocus);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(fileBytes(), before);
}

// The cards a page shows together are marked in one go: the file ends as the single marks left
// it, told once; unknown ids are skipped, and a batch of nothing known writes nothing.
TEST_F(InsightManagerTest, ABatchOfMarksStoresWhatTheSingleMarksStored)
{
    const QList<RecordingSession> sessions{today("t1", 12)};
    const QList<InsightType> marked{InsightType::deepWork, InsightType::focus, InsightType::efficiency};
    // The stored cards without their ids, which every refresh makes anew.
    const auto storedWithoutIds = [this] {
        QJsonArray cards = QJsonDocument::fromJson(fileBytes()).array();
        for (QJsonValueRef card : cards) {
            QJsonObject object = card.toObject();
            object.remove(QStringLiteral("id"));
            card = object;
        }
        return cards;
    };

    manager->refreshTodayInsights(sessions);
    for (InsightType type : marked) {
        ASSERT_TRUE(cardOf(type));
        manager->markInsightAsRead(cardOf(type)->id);
    }
    const QJsonArray single = storedWithoutIds();

    manager = makeManager();
    QFile::remove(path());
    manager->refreshTodayInsights(sessions);
    QList<QUuid> ids{QUuid::createUuid()}; // not a card
    for (InsightType type : marked) {
        ASSERT_TRUE(cardOf(type));
        ids.append(cardOf(type)->id);
    }
    QSignalSpy changed(manager.get(), &InsightManager::insightsChanged);
    manager->markInsightsAsRead(ids);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(storedWithoutIds(), single);
    for (const Insight& card : manager->insights())
        EXPECT_EQ(card.isRead, marked.contains(card.type)) << toRaw(card.type).toStdString();

    const QByteArray before = fileBytes();
    manager->markInsightsAsRead({QUuid::createUuid()});
    manager->markInsightsAsRead({});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(fileBytes(), before);
}

// A write that fails is logged as a single mark's is, once for the batch; the cards in memory keep
// their new flags.
TEST_F(InsightManagerTest, AFailedWriteOfABatchIsLoggedOnceAndTheCardsStayMarked)
{
    QFile blocker(home.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the data folder should be
    blocker.close();
    manager = std::make_unique<InsightManager>(test::insightDependencies(blocker.fileName(), reader, *settings, clock));
    manager->refreshTodayInsights({today("t1", 12)});
    ASSERT_TRUE(cardOf(InsightType::deepWork) && cardOf(InsightType::focus));
    const QUuid deepWork = cardOf(InsightType::deepWork)->id;
    const QUuid focus = cardOf(InsightType::focus)->id;

    LogCapture log;
    manager->markInsightAsRead(deepWork);
    EXPECT_EQ(log.lines().filter(QStringLiteral("[Insights] could not write")).size(), 1);
    log.clear();
    manager->markInsightsAsRead({deepWork, focus});
    EXPECT_EQ(log.lines().filter(QStringLiteral("[Insights] could not write")).size(), 1);
    EXPECT_TRUE(cardOf(InsightType::deepWork)->isRead);
    EXPECT_TRUE(cardOf(InsightType::focus)->isRead);
}

TEST_F(InsightManagerTest, EarliestCardOfATypeGivesTheFlags)
{
    Insight first;
    first.id = QUuid::createUuid();
    first.type = InsightType::focus;
    first.createdAt = clock.now();
    first.isRead = true;
    Insight second = first;
    second.id = QUuid::createUuid();
    second.isRead = false;
    second.isDismissed = true;
    writeFile(QJsonDocument(QJsonArray{first.toJson(), second.toJson()}).toJson());

    manager->load({today("t1", 12)});
    EXPECT_TRUE(cardOf(InsightType::focus)->isRead);
    EXPECT_FALSE(cardOf(InsightType::focus)->isDismissed);
    ASSERT_TRUE(manager->workSummary());
    EXPECT_EQ(manager->workSummary()->desktopOwner, InsightManager::defaultOwnerName);
}

TEST_F(InsightManagerTest, OneBadCardCostsOnlyItselfAndTheFileIsKeptBeforeItIsReplaced)
{
    Insight good;
    good.id = QUuid::createUuid();
    good.type = InsightType::deepWork;
    good.createdAt = clock.now();
    good.isDismissed = true;
    QJsonObject bad = good.toJson();
    bad.remove("createdAt");
    const QByteArray original = QJsonDocument(QJsonArray{bad, good.toJson(), 42}).toJson();
    writeFile(original);

    LogCapture log;
    manager->load({today("t1", 12)});
    EXPECT_TRUE(cardOf(InsightType::deepWork)->isDismissed); // carried over from the readable card
    EXPECT_EQ(log.lines().filter(QStringLiteral("[Insights] skipped a card")).size(), 2);

    // The refresh wrote the file once; the original is kept beside it, byte for byte.
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    QFile kept(home.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), original);
    EXPECT_EQ(QJsonDocument::fromJson(fileBytes()).array().size(), 5);

    // Later writes replace the file without further copies.
    manager->markInsightAsRead(manager->insights().first().id);
    EXPECT_EQ(asideFiles().size(), 1);
}

TEST_F(InsightManagerTest, UnparsableFileIsMovedAsideAndTheListStartsEmpty)
{
    writeFile("[{\"id\": ");
    manager->load({});
    EXPECT_TRUE(manager->insights().isEmpty());
    EXPECT_EQ(asideFiles().size(), 1);
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(InsightManagerTest, CreationTimesAreStoredInWholeSeconds)
{
    clock.setNow(at(2025, 3, 14, 18, 0).addMSecs(750));
    manager->refreshTodayInsights({today("t1", 12)});
    const QJsonArray written = QJsonDocument::fromJson(fileBytes()).array();
    EXPECT_EQ(written[0].toObject()["createdAt"].toString(), QStringLiteral("2025-03-14T10:00:00Z"));
    EXPECT_EQ(Insight::fromJson(written[0].toObject()).createdAt, at(2025, 3, 14, 18, 0));
}

TEST_F(InsightManagerTest, WorkspaceSummaryReadsEveryAnalysedSession)
{
    const QList<RecordingSession> sessions{today("t1", 3), session("gone", at(2025, 3, 1, 9, 0), at(2025, 3, 1, 10, 0)),
                                           today("old", 2, at(2025, 3, 2, 9, 0))};
    QSignalSpy changed(manager.get(), &InsightManager::workSummaryChanged);
    manager->refreshWorkspaceSummary(sessions, QStringLiteral("  "), {QStringLiteral("林")});
    ASSERT_TRUE(manager->workSummary());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(manager->workSummary()->desktopOwner, QStringLiteral("  ")); // not trimmed
    EXPECT_EQ(manager->workSummary()->totalDurationMinutes, 12 * 24 * 60); // 2 March to 14 March
    EXPECT_EQ(manager->workSummary()->completedTasks, QStringList{"写代码"});

    manager->refreshWorkspaceSummary({}, QString(), {});
    EXPECT_EQ(manager->workSummary()->desktopOwner, QStringLiteral("当前设备使用者"));
    EXPECT_EQ(manager->workSummary()->oneLiner, QStringLiteral("暂无可汇总的录制分析数据"));
}

TEST_F(InsightManagerTest, ABackgroundSummaryArrivesOnTheMainThreadUnlessALaterRefreshBegan)
{
    const QList<RecordingSession> sessions{today("t1", 3), today("old", 2, at(2025, 3, 2, 9, 0))};
    QSignalSpy changed(manager.get(), &InsightManager::workSummaryChanged);
    manager->refreshWorkspaceSummary(sessions, QStringLiteral("林"), {},
                                     InsightManager::SummaryRefresh::inBackground);
    EXPECT_FALSE(manager->workSummary()); // nothing read on the caller's time
    ASSERT_TRUE(changed.wait(10000));
    ASSERT_TRUE(manager->workSummary());
    EXPECT_EQ(manager->workSummary()->desktopOwner, QStringLiteral("林"));
    EXPECT_EQ(manager->workSummary()->totalDurationMinutes, 12 * 24 * 60);
    EXPECT_EQ(manager->workSummary()->completedTasks, QStringList{"写代码"});

    // A refresh made while a background one runs wins, whichever finishes last.
    manager->refreshWorkspaceSummary(sessions, QStringLiteral("旧"), {}, InsightManager::SummaryRefresh::inBackground);
    manager->refreshWorkspaceSummary({}, QString(), {});
    EXPECT_EQ(manager->workSummary()->desktopOwner, QStringLiteral("当前设备使用者"));
    // Background summaries run one after another: once the next one has arrived, the stale one has
    // had its turn, and it must not have shown itself.
    changed.clear();
    manager->refreshWorkspaceSummary(sessions, QStringLiteral("新"), {}, InsightManager::SummaryRefresh::inBackground);
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(manager->workSummary()->desktopOwner, QStringLiteral("新"));
}

// A summary over a year reads for many seconds and quitting waits for it: stopped (as the
// manager's end does), it reads no further recording and its result is dropped.
TEST_F(InsightManagerTest, AStoppedBackgroundSummaryReadsNoFurtherRecording)
{
    // Each read waits until the test lets it go.
    class GatedReader final : public SessionAnalysisReader {
    public:
        explicit GatedReader(const SessionAnalysisReader& inner) : inner_(inner) {}
        std::optional<SessionAnalysis> readAnalysis(const QString& sessionId) const override
        {
            ++reads;
            entered.release();
            gate.acquire();
            return inner_.readAnalysis(sessionId);
        }
        std::optional<QString> analysisFile(const QString& sessionId) const override
        {
            return inner_.analysisFile(sessionId);
        }
        mutable std::atomic<int> reads = 0;
        mutable QSemaphore entered;
        mutable QSemaphore gate;

    private:
        const SessionAnalysisReader& inner_;
    };
    const QList<RecordingSession> sessions{today("a", 1), today("b", 1), today("c", 1)};
    GatedReader gated(reader);
    auto gatedManager = std::make_unique<InsightManager>(test::insightDependencies(home.path(), gated, *settings, clock));
    QSignalSpy changed(gatedManager.get(), &InsightManager::workSummaryChanged);
    gatedManager->refreshWorkspaceSummary(sessions, QStringLiteral("林"), {}, InsightManager::SummaryRefresh::inBackground);
    // The summary begins on the next turn of the event loop.
    ASSERT_TRUE(test::spinUntil([&] { return gated.entered.tryAcquire(); }));

    gatedManager->stopBackgroundSummary();
    gated.gate.release(3);
    gatedManager.reset();  // waits for the summary, which ends after the read under way
    EXPECT_EQ(gated.reads.load(), 1);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(InsightManagerTest, CardsFollowTheCaptureIntervalSetting)
{
    QStringList apps(24, QStringLiteral("Xcode"));
    apps += QStringList(6, QStringLiteral("Slack"));
    reader.put(test::analysisOf("t1", framesOf(apps, at(2025, 3, 14, 9, 0), 10)));
    const QList<RecordingSession> sessions{session("t1", at(2025, 3, 14, 9, 0), at(2025, 3, 14, 9, 5))};
    settings->setCaptureInterval(10);
    manager->refreshTodayInsights(sessions);
    EXPECT_TRUE(cardOf(InsightType::fragmentation)->body.contains(QStringLiteral("最长不间断 4分钟")));
}

} // namespace
} // namespace vesk
