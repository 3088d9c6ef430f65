#include "support/analysis_test_support.h"
#include "support/session_store_support.h"

#include "support/manual_clock.h"

#include <QFile>
#include <QSemaphore>

namespace vesk {
namespace {

class SessionStoreAnalysisAdapterTest : public test::AnalysisDataFolderFixture {
protected:
    RecordingSession recording(const QString& id, double startSeconds)
    {
        RecordingSession s;
        s.sessionId = id;
        s.startTime = test::secondsAfterEpoch(startSeconds);
        s.endTime = test::secondsAfterEpoch(startSeconds + 60);
        s.frameCount = 3;
        s.directory = recordingFolder(id);
        return s;
    }

    ManualClock clock{test::kAnalysisEpoch};
    test::RealSessionStore real{clock};
    SessionStore& store = *real.store;
    AnalysisSessionStore& adapter = *real.adapter;
};

TEST_F(SessionStoreAnalysisAdapterTest, RecordChangesReachTheIndexAndItsFile)
{
    store.setSessions({recording(QStringLiteral("2023-11-14_22-13-20"), 0),
                       recording(QStringLiteral("2023-11-14_22-20-00"), 400)});

    adapter.markSessionAnalyzed(QStringLiteral("2023-11-14_22-20-00"), QStringLiteral("p1"), true);
    adapter.setHasAnalysis(QStringLiteral("no-such-session"), true);

    EXPECT_FALSE(store.sessions().at(0).hasAnalysis);
    EXPECT_TRUE(store.sessions().at(1).hasAnalysis);
    EXPECT_EQ(store.sessions().at(1).projectID, QStringLiteral("p1"));
    EXPECT_EQ(adapter.recordingSessions(), store.sessions());

    // The index on disk holds the change: a fresh store reads it back.
    SessionStore::Dependencies d;
    d.dataDirectory = store.dataDirectory();
    d.clock = &clock;
    d.ledger = real.ledger;
    d.pool = &real.pool;
    d.colors = &real.colors;
    SessionStore reread(d);
    reread.loadSessions();
    ASSERT_EQ(reread.sessions().size(), 2);
    EXPECT_TRUE(reread.sessions().at(1).hasAnalysis);
    EXPECT_EQ(reread.sessions().at(1).projectID, QStringLiteral("p1"));
    test::spinUntil([&] { return reread.decisionCacheComplete(); });

    adapter.setHasAnalysis(QStringLiteral("2023-11-14_22-20-00"), false);
    EXPECT_FALSE(store.sessions().at(1).hasAnalysis);
    EXPECT_EQ(store.sessions().at(1).projectID, QStringLiteral("p1"));
}

TEST_F(SessionStoreAnalysisAdapterTest, AnalysisViewAndLiveSuggestionsGoThroughTheStore)
{
    const QString id = QStringLiteral("2023-11-14_22-13-20");
    store.setSessions({recording(id, 0)});
    SessionAnalysis analysis;
    analysis.sessionId = id;
    analysis.frameAnalyses = {test::frameAnalysisAt(0, 0), test::frameAnalysisAt(1, 5)};
    TaskSegment task;
    task.taskId = QStringLiteral("t1");
    task.taskName = QStringLiteral("写文档");
    task.startFrameIndex = 0;
    task.endFrameIndex = 1;
    analysis.tasks = {task};
    analysis.analyzedAt = clock.now();

    ASSERT_TRUE(adapter.saveAnalysis(analysis));
    const std::optional<SessionAnalysis> stored = adapter.storedAnalysis(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->frameAnalyses.size(), 2);
    EXPECT_FALSE(adapter.storedAnalysis(QStringLiteral("2023-11-14_22-00-00")));

    adapter.selectSession(id);
    EXPECT_EQ(adapter.selectedSessionId(), id);
    adapter.updateAppUsageFromCounts({{QStringLiteral("Editor"), 3}, {QStringLiteral("Browser"), 1}});
    EXPECT_EQ(store.appUsageData().size(), 2);
    adapter.showTimeline(analysis.frameAnalyses, analysis.tasks, id);
    EXPECT_EQ(store.timelineEntries().size(), 1);

    PendingAction live;
    live.id = QStringLiteral("a1");
    live.title = QStringLiteral("整理会议纪要");
    store.setLivePendingActionsBySession({{id, {}}}); // the recording started live
    adapter.appendLivePendingActions({live}, id);
    ASSERT_EQ(adapter.livePendingActions(id).size(), 1);
    adapter.endLiveSession(id);
    EXPECT_TRUE(adapter.livePendingActions(id).isEmpty());
    EXPECT_EQ(&*adapter.taskReconciler(), &store.taskReconciler());
}

// The application going away while a live ingest waits for its work: the pipeline holds the
// reconciler it was handed, and the ingest finishes after the store and its adapter are gone.
TEST_F(SessionStoreAnalysisAdapterTest, AnIngestInFlightOutlivesTheStore)
{
    QThreadPool workers;
    workers.setMaxThreadCount(1);
    QSemaphore gate;
    workers.start([&gate] { gate.acquire(); });

    TaskObservationBatch batch;
    batch.source.sessionID = QStringLiteral("S1");
    batch.source.windowIndex = 0;
    TaskObservation observation;
    observation.id = QStringLiteral("o1");
    observation.title = QStringLiteral("整理会议纪要");
    batch.observations.append(observation);
    std::optional<TaskReconciliationReceipt> receipt;
    auto reconciler = adapter.taskReconciler();
    auto ingesting = [](auto reconciler, TaskObservationBatch batch, TaskCatalogSnapshot catalog, QDateTime now,
                        QThreadPool* pool, std::optional<TaskReconciliationReceipt>& out) -> QCoro::Task<void> {
        const QStringList noCarriedObservations;
        out = co_await reconciler->ingest(std::move(batch), std::move(catalog), now, false, false,
                                          noCarriedObservations, pool);
    }(reconciler, batch, adapter.taskCatalogSnapshot(), clock.now(), &workers, receipt);

    real.adapter.reset();
    real.store.reset();
    gate.release();
    ASSERT_TRUE(test::spinUntil([&] { return receipt.has_value(); }));
    EXPECT_EQ(receipt->decisions.size(), 1);
}

} // namespace
} // namespace vesk
