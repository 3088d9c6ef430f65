#include "support/analysis_test_support.h"

#include "core/analysis/analysis_manager.h"
#include "core/analysis/frame_analyses_sidecar.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/capture/frames_manifest.h"
#include "core/capture/recording_folder.h"
#include "core/base/waker.h"
#include "core/identity/task_reconciliation_persistence.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_language.h"
#include "support/manual_clock.h"
#include "support/vlm_test_support.h"

#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// The session store as the pipeline sees it, in memory.
class FakeAnalysisSessionStore final : public AnalysisSessionStore {
public:
    FeedbackAdaptiveProfile adaptiveProfile(const std::optional<QString>&) override { return {}; }
    void updateAppUsageFromCounts(const QMap<QString, int>& counts) override { appUsage = counts; }
    bool saveAnalysis(const SessionAnalysis& analysis) override
    {
        saved.append(analysis);
        return saveSucceeds;
    }
    void markSessionAnalyzed(const QString& sessionID, const std::optional<QString>&, bool hasAnalysis) override
    {
        marked.append({sessionID, hasAnalysis});
    }

    void setHasAnalysis(const QString& sessionID, bool hasAnalysis) override
    {
        hasAnalysisChanges.append({sessionID, hasAnalysis});
    }
    void selectSession(const QString& sessionID) override { selected = sessionID; }
    QList<RecordingSession> recordingSessions() const override { return recordings; }
    int applyCompletionEvidence(const QList<CompletionEvidence>& items, const QDateTime&) override
    {
        evidence << items;
        return 0;
    }
    // Held until `finalGate` wakes when one is set.
    QCoro::Task<FinalReconciliationOutcome> reconcileFinalObservations(QList<PendingAction> finals, QString,
                                                                       TaskObservationSource, bool, bool,
                                                                       QDateTime) override
    {
        if (finalGate) {
            ++finalsWaiting;
            co_await qCoro(finalGate, &Waker::woken);
        }
        co_return FinalReconciliationOutcome{finals, std::nullopt, {}, heldInInbox};
    }

    Waker* finalGate = nullptr;
    QList<PendingAction> heldInInbox; // what the inbox held already of the recording's suggestions
    int finalsWaiting = 0;
    QList<CompletionEvidence> evidence;
    QList<RecordingSession> recordings;
    QList<std::pair<QString, bool>> hasAnalysisChanges;
    QString selected;
    QMap<QString, int> appUsage;
    QList<SessionAnalysis> saved;
    QList<std::pair<QString, bool>> marked;
    bool saveSucceeds = true;
};

class AnalysisManagerTest : public test::AnalysisDataFolderFixture {
protected:
    void SetUp() override
    {
        ModelGatewaySession::setShared(gateway);
        ASSERT_TRUE(server.listen());
        folder = recordingFolder(kSession);
    }
    void TearDown() override { ModelGatewaySession::setShared(nullptr); }

    std::unique_ptr<AnalysisManager> makeManager(CaptureScope scope = {})
    {
        AnalysisManager::Dependencies d;
        d.scope = std::move(scope);
        d.clock = &clock;
        d.sessions = &store;
        d.createVLMClient = [this]() -> std::optional<VLMClientChoice> {
            VLMClientChoice choice;
            choice.client = std::make_unique<VLMClient>(QStringLiteral("sk-test"), QStringLiteral("qwen3-vl-plus"), false,
                                                        server.url(test::kChatPath));
            choice.mode = APIKeyMode::userProvided;
            return choice;
        };
        d.noteAPIFailure = [this](const APIFailure& failure, APIKeyMode, const QString&) { noted.append(failure); };
        d.appendParsedGoals = [this](const QList<ParsedGoalEntry>& entries) {
            appendedGoals << entries;
            return static_cast<int>(std::count_if(entries.cbegin(), entries.cend(),
                                                   [](const ParsedGoalEntry& e) { return !e.text.trimmed().isEmpty(); }));
        };
        return std::make_unique<AnalysisManager>(std::move(d));
    }

    // The recording's frames manifest, as a stopped recording leaves it.
    void writeManifest(const QList<CaptureFrame>& frames)
    {
        QFile manifest(QDir(folder).filePath(QStringLiteral("frames.json")));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write(QJsonDocument(framesToJson(frames, DateEncoding::iso8601)).toJson());
    }

    // A frame with a real JPEG in the recording folder.
    // Titles differ per frame so that no frame repeats the previous one's window.
    CaptureFrame frameAt(qint64 index, double seconds, const QString& app = QStringLiteral("MyTool"),
                         std::optional<QString> windowTitle = std::nullopt)
    {
        const QString title = windowTitle.value_or(QStringLiteral("Notes %1").arg(index));
        CaptureFrame frame;
        frame.frameIndex = index;
        frame.timestamp = start.addMSecs(static_cast<qint64>(seconds * 1000));
        frame.screenshotPath = QDir(folder).filePath(RecordingFolder::screenshotName(index));
        EXPECT_TRUE(QDir().mkpath(QFileInfo(frame.screenshotPath).path()));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(int(index * 40 % 360), 200, 200));
        EXPECT_TRUE(image.save(frame.screenshotPath, "JPEG"));
        frame.accessibility.appName = app;
        frame.accessibility.windowTitle = title;
        frame.inputEvents.append(InputEvent{InputEventType::keyDown, frame.timestamp, {}, {}, 1, {}, {}});
        return frame;
    }

    // A frame request quotes the window's known context, with or without its image.
    static bool isFrameRequest(const RecordedRequest& request)
    {
        return request.body.contains(QStringLiteral("已知上下文（来自操作系统").toUtf8());
    }
    int frameRequests() const
    {
        const QList<RecordedRequest> all = server.requests();
        return static_cast<int>(std::count_if(all.cbegin(), all.cend(), isFrameRequest));
    }

    // Frame requests get one task; every other request (group names, the session synthesis) the
    // synthesis answer, which the group refiner cannot read and falls back from.
    void answerFrames()
    {
        server.setRoute("POST", test::kChatPath, [](const RecordedRequest& request) {
            QJsonObject answer{{QStringLiteral("narrative"), QStringLiteral("你在整理会议笔记。")},
                               {QStringLiteral("coreGoal"), QStringLiteral("完成会议纪要")},
                               {QStringLiteral("suggestions"), QJsonArray()}};
            if (isFrameRequest(request))
                answer = QJsonObject{{QStringLiteral("currentStep"), QStringLiteral("编辑笔记")},
                                     {QStringLiteral("taskName"), QStringLiteral("整理会议笔记")},
                                     {QStringLiteral("confidence"), 85},
                                     {QStringLiteral("stateType"), QStringLiteral("active_work")}};
            return test::answer(QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
        });
    }

    template <class Done>
    bool drive(Done done)
    {
        return test::driveWithClock(clock, done);
    }
    void driveUntilIdle(AnalysisManager& manager)
    {
        ASSERT_TRUE(drive([&] { return !manager.isAnalyzing() && !manager.pipelineRunning(); }));
    }
    // Like drive(), but the recording's clock stands still while a frame request is with the model:
    // every answer arrives within the instant its request went out, so which minute windows have
    // closed when an answer lands does not depend on how slow the machine is.
    // Nor while a frame is being prepared off the clock (on a worker): with a frame not yet resolved
    // the clock moves only when something besides the minute timer waits on it (a batch's wait),
    // or on a loaded machine it would run on past later windows' boundaries meanwhile. Nor while
    // file work runs or waits on a pool (the sidecar's writes), before or after the turn.
    template <class Done>
    bool driveAnsweringAtOnce(const AnalysisManager& manager, Done done)
    {
        QDeadlineTimer bound(std::chrono::seconds(60));
        while (!test::holdsWhileNoPoolWorks(done)) {
            if (bound.hasExpired())
                return false;
            const bool working = WorkerPool::anyBusy();
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            const bool answered = manager.sentModelFrames() == manager.successfulModelFrames() + manager.failedModelFrames();
            const LiveFrameProgress& progress = manager.liveFrameProgress();
            const bool waitedOn = progress.resolvedPrefixCount() == progress.registeredCount() || clock.sleeperCount() > 1;
            if (answered && waitedOn && !working && !WorkerPool::anyBusy())
                clock.advance(std::chrono::milliseconds(250));
        }
        return true;
    }

    static QList<qint64> indices(const QList<FrameAnalysis>& frames)
    {
        QList<qint64> result;
        for (const FrameAnalysis& frame : frames)
            result << frame.frameIndex;
        return result;
    }

    const QString kSession = QStringLiteral("2025-03-14_09-00-00");
    QDateTime start = test::secondsAfterEpoch(0);
    ManualClock clock{start};
    FakeAnalysisSessionStore store;
    std::shared_ptr<ModelGatewaySession> gateway = std::make_shared<ModelGatewaySession>(ModelGatewaySession::Setup{});
    ScriptedHttpServer server;
    QString folder;
    QList<APIFailure> noted;
    QList<ParsedGoalEntry> appendedGoals;
};

TEST_F(AnalysisManagerTest, LiveFramesGoThroughModelAndPrePassAndTheSessionIsFinalised)
{
    answerFrames();
    auto manager = makeManager();
    int idleCalls = 0;
    manager->onPipelineIdle = [&] { ++idleCalls; };
    manager->startPipeline(kSession, start);
    ASSERT_TRUE(manager->isAnalyzing());

    for (int i = 0; i < 3; ++i)
        manager->enqueueFrame(frameAt(i, 1 + i), kSession);
    manager->enqueueFrame(frameAt(3, 4, QStringLiteral("loginwindow"), QString()), kSession); // idle: no request
    manager->enqueueFrame(frameAt(9, 5), std::nullopt);       // no session: dropped
    manager->enqueueFrame(frameAt(8, 5), QStringLiteral("x")); // another session: dropped
    EXPECT_EQ(manager->analysisTotalFrames(), 4);
    manager->signalRecordingStopped(kSession, 4);
    manager->enqueueFrame(frameAt(7, 6), kSession); // after the stop: dropped
    driveUntilIdle(*manager);

    EXPECT_EQ(frameRequests(), 3);
    EXPECT_EQ(manager->successfulModelFrames(), 3);
    EXPECT_EQ(idleCalls, 1);
    ASSERT_EQ(store.saved.size(), 1);
    const SessionAnalysis& analysis = store.saved.first();
    EXPECT_EQ(analysis.sessionId, kSession);
    // The idle frame was recorded by the pre-pass while the three waited in the batch.
    QList<qint64> recorded = indices(analysis.frameAnalyses);
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, (QList<qint64>{0, 1, 2, 3}));
    EXPECT_EQ(analysis.totalFrames, 4);
    EXPECT_EQ(analysis.sessionNarrative, QStringLiteral("你在整理会议笔记。"));
    EXPECT_EQ(analysis.sessionCoreGoal, QStringLiteral("完成会议纪要"));
    EXPECT_EQ(analysis.aiCompleted, true);
    EXPECT_EQ(store.marked, (QList<std::pair<QString, bool>>{{kSession, true}}));
    EXPECT_EQ(store.appUsage.value(QStringLiteral("MyTool")), 3);
    EXPECT_FALSE(store.evidence.isEmpty()); // the session's frames became completion evidence
    EXPECT_FALSE(manager->approvedMergeGate(TaskIdentityEvaluation::MergeScope::full));
    EXPECT_EQ(manager->analysisStatusText(), QStringLiteral("分析完成"));
    EXPECT_FALSE(manager->analyzingSessionId());
}

// The scope as it is when a frame is taken up governs it, whenever the frame was taken: once the
// user keeps no screenshots, frames still queued go to the model without their image, and a frame
// of an application left out since it was taken is neither sent nor kept.
TEST_F(AnalysisManagerTest, QueuedFramesFollowTheScopeAsItIsWhenTheyAreSent)
{
    answerFrames();
    bool screenshots = true;
    QSet<QString> leftOut;
    CaptureScope scope;
    scope.observes = [&](const std::optional<QString>& id) { return !id || !leftOut.contains(*id); };
    scope.keepsScreenshots = [&] { return screenshots; };
    auto manager = makeManager(scope);
    manager->startPipeline(kSession, start);
    CaptureFrame kept = frameAt(0, 1);
    kept.accessibility.bundleIdentifier = QStringLiteral("mytool");
    CaptureFrame excluded = frameAt(1, 2, QStringLiteral("Browser"), QStringLiteral("Bank statement"));
    excluded.accessibility.bundleIdentifier = QStringLiteral("browser");
    manager->enqueueFrame(kept, kSession);
    manager->enqueueFrame(excluded, kSession);
    screenshots = false;
    leftOut = {QStringLiteral("browser")};
    manager->signalRecordingStopped(kSession, 2);
    driveUntilIdle(*manager);

    EXPECT_EQ(frameRequests(), 1);
    for (const RecordedRequest& request : server.requests()) {
        EXPECT_FALSE(request.body.contains("image_url"));
        EXPECT_FALSE(request.body.contains("Bank statement"));
    }
    ASSERT_EQ(store.saved.size(), 1);
    EXPECT_EQ(indices(store.saved.first().frameAnalyses), (QList<qint64>{0}));
}

// The application going away while the session's final reconciliation is under way: the
// finalisation resumes after the manager is gone and touches nothing of it.
TEST_F(AnalysisManagerTest, FinalReconciliationAwaitedAcrossTheManagersEndResumesSafely)
{
    answerFrames();
    Waker gate;
    store.finalGate = &gate;
    auto manager = makeManager();
    manager->startPipeline(kSession, start);
    manager->enqueueFrame(frameAt(0, 1), kSession);
    manager->signalRecordingStopped(kSession, 1);
    ASSERT_TRUE(drive([&] { return store.finalsWaiting == 1; }));
    manager.reset();
    gate.wake();
    QCoreApplication::processEvents();
    EXPECT_TRUE(store.saved.isEmpty());
}

TEST_F(AnalysisManagerTest, UnreachableModelFallsBackLocallyAndLosesNothing)
{
    server.stop(); // connection refused
    auto manager = makeManager();
    manager->startPipeline(kSession, start);
    for (int i = 0; i < 3; ++i)
        manager->enqueueFrame(frameAt(i, 1 + i), kSession);
    manager->signalRecordingStopped(kSession, 3);
    LogCapture log;
    driveUntilIdle(*manager);

    ASSERT_EQ(store.saved.size(), 1);
    const SessionAnalysis& analysis = store.saved.first();
    EXPECT_EQ(indices(analysis.frameAnalyses), (QList<qint64>{0, 1, 2}));
    for (const FrameAnalysis& frame : analysis.frameAnalyses)
        EXPECT_TRUE(frame.analysis.taskName.startsWith(QStringLiteral("使用 MyTool"))) << frame.analysis.taskName.toStdString();
    EXPECT_EQ(manager->failedModelFrames(), 3);
    EXPECT_EQ(noted.size(), 3);
    ASSERT_TRUE(manager->analysisFailure());
    EXPECT_EQ(analysis.aiCompleted, false);
    EXPECT_EQ(analysis.aiFailureMessage, manager->analysisFailure()->userMessage());
    EXPECT_TRUE(log.contains(QStringLiteral("[Vesk] VLM 分析帧 0 失败: ")));
    EXPECT_EQ(manager->analysisStatusText(), QStringLiteral("部分结果已保存，AI 分析未完成"));
    // Not a finished analysis: the recording stays unanalysed, for a later run with the model.
    EXPECT_EQ(store.marked, (QList<std::pair<QString, bool>>{{kSession, false}}));
}

// The progress bar's fraction is what the count beside it says, at every change: frames queued
// after the last one was counted lower it, and a frame the model did not answer or whose
// screenshot is gone moves it as it moves the count.
TEST_F(AnalysisManagerTest, TheProgressFractionIsTheFramesCountedOverTheFramesQueued)
{
    server.stop(); // connection refused: no frame is answered
    auto manager = makeManager();
    QStringList apart;
    QObject::connect(manager.get(), &AnalysisManager::statusChanged, [&] {
        const int index = manager->analysisFrameIndex();
        const int total = manager->analysisTotalFrames();
        const double shown = total >= 1 ? std::min(1.0, double(index) / total) : 0.0;
        if (manager->analysisProgress() != shown)
            apart << QStringLiteral("%1/%2 drawn at %3").arg(index).arg(total).arg(manager->analysisProgress());
    });
    manager->startPipeline(kSession, start);
    manager->enqueueFrame(frameAt(0, 1), kSession);
    manager->enqueueFrame(frameAt(1, 2), kSession);
    ASSERT_TRUE(drive([&] { return manager->failedModelFrames() == 2 && manager->analysisFrameIndex() == 2; }));
    EXPECT_DOUBLE_EQ(manager->analysisProgress(), 1.0);
    for (int i = 2; i < 7; ++i)
        manager->enqueueFrame(frameAt(i, 1 + i), kSession);
    EXPECT_EQ(manager->analysisTotalFrames(), 7);
    EXPECT_DOUBLE_EQ(manager->analysisProgress(), 2.0 / 7);
    CaptureFrame gone = frameAt(7, 9);
    ASSERT_TRUE(QFile::remove(gone.screenshotPath));
    manager->enqueueFrame(gone, kSession);
    manager->signalRecordingStopped(kSession, 8);
    driveUntilIdle(*manager);
    EXPECT_EQ(manager->analysisFrameIndex(), 8);
    EXPECT_TRUE(apart.isEmpty()) << apart.join(QStringLiteral("; ")).toStdString();
}

// The application going away while the stopped recording's last minute is being summarised: the
// pipeline waiting for that drain lets go with the manager instead of waiting for good (the
// sanitizer's leak check at exit sees a pipeline left waiting).
TEST_F(AnalysisManagerTest, APipelineWaitingForTheMinuteDrainEndsWithTheManager)
{
    answerFrames();
    Waker gate;
    bool synthesising = false;
    auto manager = makeManager();
    manager->incrementalSynthesis = [&gate, &synthesising](AnalysisManager::ClosedIncrementalWindow) -> QCoro::Task<void> {
        synthesising = true;
        co_await qCoro(&gate, &Waker::woken);
    };
    manager->startPipeline(kSession, start);
    manager->enqueueFrame(frameAt(0, 1), kSession);
    manager->signalRecordingStopped(kSession, 1);
    ASSERT_TRUE(drive([&] { return synthesising; }));
    manager.reset();
    gate.wake();
    QCoreApplication::processEvents();
    EXPECT_TRUE(store.saved.isEmpty());
}

TEST_F(AnalysisManagerTest, MinuteWindowsDrainInOrderOnlyOnceTheirFramesAreResolved)
{
    answerFrames();
    auto manager = makeManager();
    QList<AnalysisManager::ClosedIncrementalWindow> synthesised;
    QList<bool> readyWhenSynthesised;
    AnalysisManager* raw = manager.get();
    manager->incrementalSynthesis = [&synthesised, &readyWhenSynthesised, raw](AnalysisManager::ClosedIncrementalWindow window)
        -> QCoro::Task<void> {
        synthesised.append(window);
        readyWhenSynthesised.append(raw->liveFrameProgress().resolvedPrefixCount() >= window.targetFrameCount);
        co_return;
    };
    manager->startPipeline(kSession, start);
    manager->enqueueFrame(frameAt(0, 10), kSession);
    manager->enqueueFrame(frameAt(1, 70), kSession); // next window: flushes the first batch before it joins
    // The timer closes window 0 at S + 60 s and window 1 at S + 120 s.
    ASSERT_TRUE(driveAnsweringAtOnce(*manager, [&] { return synthesised.size() >= 2; }));
    ASSERT_EQ(synthesised.size(), 2);
    EXPECT_EQ(synthesised[0].index, 0);
    EXPECT_EQ(synthesised[0].targetFrameCount, 1);
    EXPECT_EQ(synthesised[1].index, 1);
    EXPECT_EQ(synthesised[1].targetFrameCount, 2);
    EXPECT_EQ(readyWhenSynthesised, (QList<bool>{true, true}));
    EXPECT_EQ(frameRequests(), 2);
    // After window 1's synthesis its frames moved to the sidecar.
    ASSERT_TRUE(test::spinUntil([&] { return manager->frameAnalyses().trimmedCount() == 2; }));

    const CaptureFrame last = frameAt(2, start.msecsTo(clock.now()) / 1000.0);
    manager->enqueueFrame(last, kSession);
    manager->signalRecordingStopped(kSession, 3);
    ASSERT_TRUE(driveAnsweringAtOnce(*manager, [&] { return !manager->isAnalyzing() && !manager->pipelineRunning(); }));
    // Windows after the second: the timer may close window 2 before the stop, and a stop on a
    // window boundary closes no tail; either way the last window covers the last frame.
    ASSERT_GE(synthesised.size(), 3);
    for (qsizetype i = 0; i < synthesised.size(); ++i) {
        EXPECT_EQ(synthesised[i].index, i);
        EXPECT_TRUE(readyWhenSynthesised[i]);
    }
    EXPECT_GE(synthesised.last().end, last.timestamp);
    EXPECT_EQ(synthesised.last().targetFrameCount, 3);
    ASSERT_EQ(store.saved.size(), 1);
    QList<qint64> recorded = indices(store.saved.first().frameAnalyses);
    EXPECT_EQ(recorded, (QList<qint64>{0, 1, 2})); // sidecar prefix joined with memory
    EXPECT_FALSE(QFile::exists(FrameAnalysesSidecar::path(kSession)));
}

TEST_F(AnalysisManagerTest, FailedSaveIsNotReportedAsAnalysedAndKeepsTheSidecar)
{
    answerFrames();
    store.saveSucceeds = false;
    auto manager = makeManager();
    manager->startPipeline(kSession, start);
    manager->enqueueFrame(frameAt(0, 10), kSession);
    manager->enqueueFrame(frameAt(1, 70), kSession);
    ASSERT_TRUE(drive([&] { return manager->frameAnalyses().trimmedCount() >= 1; }));
    ASSERT_GE(manager->frameAnalyses().trimmedCount(), 1);
    manager->signalRecordingStopped(kSession, 2);
    driveUntilIdle(*manager);

    EXPECT_EQ(store.saved.size(), 1);
    EXPECT_TRUE(store.marked.isEmpty());
    EXPECT_EQ(store.hasAnalysisChanges, (QList<std::pair<QString, bool>>{{kSession, false}}));
    EXPECT_EQ(manager->analysisStatusText(), QStringLiteral("分析结果保存失败"));
    EXPECT_TRUE(QFile::exists(FrameAnalysesSidecar::path(kSession)));
}

TEST_F(AnalysisManagerTest, NoClientLeavesTheRecordingWithoutLiveAnalysis)
{
    std::optional<APIFailure> keyFailure;
    AnalysisManager::Dependencies d;
    d.clock = &clock;
    d.sessions = &store;
    d.keyFailure = [&keyFailure] { return keyFailure; };
    d.createVLMClient = [] { return std::optional<VLMClientChoice>(); };
    AnalysisManager manager(std::move(d));
    manager.startPipeline(kSession, start);
    EXPECT_FALSE(manager.isAnalyzing());
    EXPECT_EQ(manager.incrementalStatusText(), QStringLiteral("AI 暂不可用，录制仍在继续；请检查额度或模型配置"));
    EXPECT_FALSE(manager.analysisFailure());
    manager.enqueueFrame(frameAt(0, 1), kSession);
    EXPECT_EQ(manager.analysisTotalFrames(), 0);

    // A rejected key is what the analysis state shows, until a key that can be used clears it.
    keyFailure = APIFailure(APIFailure::Kind::invalidKey, QStringLiteral("密钥无效"), QStringLiteral("401"));
    manager.startPipeline(kSession, start);
    ASSERT_TRUE(manager.analysisFailure());
    EXPECT_EQ(manager.analysisFailure()->userMessage(), QStringLiteral("密钥无效"));
    EXPECT_EQ(manager.incrementalStatusText(), QStringLiteral("密钥无效"));
    EXPECT_EQ(manager.analysisToast(), QStringLiteral("密钥无效"));
    manager.clearResolvedKeyFailure();
    EXPECT_TRUE(manager.analysisFailure()) << "the key is still rejected";
    keyFailure.reset();
    manager.clearResolvedKeyFailure();
    EXPECT_FALSE(manager.analysisFailure());
    EXPECT_EQ(manager.incrementalStatusText(), QString());
    EXPECT_FALSE(manager.analysisToast());
}

TEST_F(AnalysisManagerTest, ParkedLiveSessionTakesThePipelineWithItsFramesFirst)
{
    answerFrames();
    auto manager = makeManager();
    manager->startPipeline(kSession, start); // the busy run
    ASSERT_EQ(manager->routeNewLiveRecording(), AnalysisRoute::deferredLive);
    const QString parked = QStringLiteral("2025-03-14_09-30-00");
    manager->deferLiveSession(parked);
    EXPECT_EQ(manager->incrementalStatusText(), QStringLiteral("上一段仍在分析；完成后继续本段实时分析"));
    // The parked recording's frames, their screenshots in its own folder.
    const QString busyFolder = std::exchange(folder, recordingFolder(parked));
    manager->enqueueFrame(frameAt(0, 1), parked);
    manager->enqueueFrame(frameAt(1, 2), parked);
    folder = busyFolder;
    EXPECT_EQ(manager->deferredLiveFrames().size(), 2);
    EXPECT_EQ(manager->analysisTotalFrames(), 0); // parking counts nothing

    manager->discardDeferredLiveSession(QStringLiteral("other")); // not the parked one
    EXPECT_EQ(manager->deferredLiveSessionID(), parked);

    LogCapture log;
    manager->startDeferredLiveSessionIfAvailable(parked, start);
    EXPECT_TRUE(log.contains(QStringLiteral("[Vesk][LIVE] 实时会话 2025-03-14_09-30-00 仍在等待：管线忙于 2025-03-14_09-00-00")));

    manager->onPipelineIdle = [&] { manager->startDeferredLiveSessionIfAvailable(parked, start); };
    manager->signalRecordingStopped(kSession, 0);
    ASSERT_TRUE(drive([&] { return manager->analyzingSessionId() == parked; }));
    EXPECT_FALSE(manager->deferredLiveSessionID());
    EXPECT_EQ(manager->analysisTotalFrames(), 2); // the parked frames joined the new run
    manager->onPipelineIdle = nullptr;
    manager->signalRecordingStopped(parked, 2);
    driveUntilIdle(*manager);
    ASSERT_EQ(store.saved.size(), 2);
    EXPECT_EQ(store.saved.last().sessionId, parked);
    EXPECT_EQ(indices(store.saved.last().frameAnalyses), (QList<qint64>{0, 1}));
}

TEST_F(AnalysisManagerTest, StoredRecordingIsAnalysedFromItsManifest)
{
    answerFrames();
    QList<CaptureFrame> frames;
    for (int i = 0; i < 3; ++i)
        frames << frameAt(i, i * 2);
    writeManifest(frames);
    QDir().mkpath(VeskConfig::analysisDirectory());
    const QString modern = QDir(VeskConfig::analysisDirectory()).filePath(QStringLiteral("session_2025-03-14_09-00-00.json"));
    const QString legacy = QDir(VeskConfig::analysisDirectory()).filePath(QStringLiteral("tasks_2025-03-14_09-00-00.json"));
    for (const QString& path : {modern, legacy}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    RecordingSession session{kSession, start, start.addSecs(10), 3, folder, true, {}, std::nullopt};

    auto manager = makeManager();
    test::runTask(manager->runAnalysis(session, false)); // already analysed: refused
    EXPECT_EQ(manager->analysisToast(), QStringLiteral("该会话已有分析结果"));
    EXPECT_FALSE(manager->analysisToastIsError());
    clock.advance(2s);
    EXPECT_EQ(manager->analysisToast(), std::nullopt);

    bool done = false;
    auto run = [](AnalysisManager* target, RecordingSession recording, bool* flag) -> QCoro::Task<void> {
        co_await target->runAnalysis(recording, true);
        *flag = true;
    };
    // Analysed anew, the recording finds the suggestion its first analysis put in the inbox.
    PendingAction held;
    held.id = QStringLiteral("inbox-1");
    held.title = QStringLiteral("整理周报");
    store.heldInInbox = {held};
    QCoro::Task<void> task = run(manager.get(), session, &done);
    EXPECT_FALSE(QFile::exists(modern));
    EXPECT_FALSE(QFile::exists(legacy));
    EXPECT_EQ(store.hasAnalysisChanges.value(0), (std::pair<QString, bool>{kSession, false}));
    EXPECT_EQ(store.selected, kSession);
    EXPECT_EQ(manager->analysisTotalFrames(), 3);
    ASSERT_TRUE(drive([&] { return done; }));
    ASSERT_EQ(store.saved.size(), 1);
    EXPECT_EQ(store.saved.first().frameAnalyses.size(), 3);
    const QList<PendingAction> listed = store.saved.first().pendingActions.value_or(QList<PendingAction>());
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const PendingAction& a) { return a.id == QStringLiteral("inbox-1"); }))
        << "the report lists what the inbox already held of this recording";
    EXPECT_FALSE(manager->isAnalyzing());
}

TEST_F(AnalysisManagerTest, ReanalyseAllWaitsForTheLiveRunInsteadOfSkipping)
{
    answerFrames();
    QList<CaptureFrame> frames{frameAt(0, 0), frameAt(1, 2)};
    writeManifest(frames);
    store.recordings = {RecordingSession{kSession, start, start.addSecs(10), 2, folder, true, {}, std::nullopt}};

    auto manager = makeManager();
    const QString live = QStringLiteral("live-1");
    recordingFolder(live);
    manager->startPipeline(live, start);
    manager->reanalyzeAllSessions();
    // The count says what it waits for rather than seeming stuck on a recording it has not begun.
    ASSERT_TRUE(drive([&] { return manager->reanalyzingProgress() == QStringLiteral("当前录制结束后开始重新分析 1/1..."); }));
    clock.advance(2s);
    EXPECT_TRUE(store.saved.isEmpty()); // still waiting for the live run
    EXPECT_EQ(manager->analyzingSessionId(), live);

    manager->signalRecordingStopped(live, 0);
    ASSERT_TRUE(drive([&] { return manager->analysisToast() == QStringLiteral("全部录制重新分析完成"); }));
    ASSERT_EQ(store.saved.size(), 2);
    EXPECT_EQ(store.saved[0].sessionId, live);
    EXPECT_EQ(store.saved[1].sessionId, kSession);
    EXPECT_EQ(store.saved[1].frameAnalyses.size(), 2);
    EXPECT_FALSE(manager->reanalyzingProgress());
    clock.advance(2s);
    EXPECT_EQ(manager->analysisToast(), std::nullopt);
}

// A waiting recording whose frames cannot be read is not counted as analysed: the batch says how
// many were, and with none of them it leaves the reason the recording gave.
TEST_F(AnalysisManagerTest, ABatchCountsOnlyTheRecordingsItAnalysed)
{
    answerFrames();
    QList<CaptureFrame> frames{frameAt(0, 0), frameAt(1, 2)};
    writeManifest(frames);
    const QString lost = QStringLiteral("2025-03-14_08-00-00");
    const RecordingSession unreadable{lost, start, start.addSecs(10), 5, recordingFolder(lost), false, {}, std::nullopt};
    const RecordingSession readable{kSession, start, start.addSecs(10), 2, folder, false, {}, std::nullopt};

    auto manager = makeManager();
    manager->analyzePendingSessions({unreadable});
    ASSERT_TRUE(drive([&] { return !manager->reanalyzingProgress(); }));
    EXPECT_EQ(manager->analysisToast(), QStringLiteral("此录制的帧清单缺失、无法读取或为空，无法分析。"));
    EXPECT_TRUE(manager->analysisToastIsError());

    manager->analyzePendingSessions({unreadable, readable});
    ASSERT_TRUE(drive([&] { return !manager->reanalyzingProgress() && store.saved.size() == 1; }));
    EXPECT_EQ(manager->analysisToast(), QStringLiteral("1 段录制分析完成，1 段没能分析"));
    EXPECT_TRUE(manager->analysisToastIsError());
    VeskLanguage::setCurrent(VeskLanguage::en);
    EXPECT_EQ(AnalysisManager::shownText(*manager->analysisToast()), QStringLiteral("1 recording analysed, 1 could not be"));
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

// The toasts and the progress line are written in Chinese (the manager compares its own texts)
// and shown in the running language, their counts kept.
TEST(AnalysisManagerTexts, ToastsAndProgressReadInTheRunningLanguage)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    const struct {
        const char* written;
        const char* shown;
    } cases[] = {
        {"历史录制整理完成", "Past recordings organised"},
        {"正在整理历史录制 2/5", "Organising past recordings 2/5"},
        {"1 段录制分析完成", "1 recording analysed"},
        {"3 段录制分析完成", "3 recordings analysed"},
        {"已按新目标重算出 2 条建议", "Recomputed for the new goals: 2 suggestions"},
        {"正在重新分析 1/4...", "Analysing again 1/4…"},
        {"当前录制结束后开始分析 1/1...", "Analysing 1/1 once the current recording stops…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnalysisManager::shownText(QString::fromUtf8(c.written)), QString::fromUtf8(c.shown)) << c.written;
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    EXPECT_EQ(AnalysisManager::shownText(QStringLiteral("3 段录制分析完成")), QStringLiteral("3 段录制分析完成"));
}

TEST_F(AnalysisManagerTest, GoalTextSplitsIntoGoalsOrBecomesOneGoal)
{
    auto manager = makeManager();
    std::optional<std::optional<int>> result;
    manager->parseGoalsFromText(QStringLiteral(" \n "), [&](std::optional<int> count) { result = count; });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::nullopt); // nothing attempted
    EXPECT_TRUE(server.requests().isEmpty());

    server.setRoute("POST", test::kChatPath,
                    test::answer(QStringLiteral(R"({"goals": [{"text": "写周报", "subGoals": ["收集数据"]}, {"text": "  "}]})")));
    result.reset();
    manager->parseGoalsFromText(QStringLiteral(" 写周报，然后…\n "), [&](std::optional<int> count) { result = count; });
    ASSERT_TRUE(drive([&] { return result.has_value(); }));
    EXPECT_EQ(*result, 1);
    ASSERT_EQ(appendedGoals.size(), 2);
    EXPECT_EQ(appendedGoals[0].subGoals, QStringList{QStringLiteral("收集数据")});
    EXPECT_EQ(appendedGoals[0].note, QString());
    EXPECT_FALSE(manager->isParsingGoals());

    appendedGoals.clear();
    server.setRoute("POST", test::kChatPath, ScriptedReply::json(500, QByteArray("{}")));
    result.reset();
    LogCapture log;
    manager->parseGoalsFromText(QStringLiteral("  第一行\n第二行  "), [&](std::optional<int> count) { result = count; });
    ASSERT_TRUE(drive([&] { return result.has_value(); }));
    EXPECT_EQ(*result, 1);
    ASSERT_EQ(appendedGoals.size(), 1);
    EXPECT_EQ(appendedGoals[0].text, QStringLiteral("第一行\n第二行"));
    EXPECT_FALSE(appendedGoals[0].deadline);
    EXPECT_TRUE(log.contains(QStringLiteral("[Vesk][GOALS] 拆分失败，降级为单条：")));
}

// Projects by the first word of a task's text.
class WordProjects final : public RelationshipContext {
public:
    std::optional<QString> projectID(const QString& matching) const override
    {
        if (matching.startsWith(QStringLiteral("Alpha")))
            return QStringLiteral("p-alpha");
        if (matching.startsWith(QStringLiteral("Beta")))
            return QStringLiteral("p-beta");
        return std::nullopt;
    }
    std::optional<QString> personName(const QString&) const override { return std::nullopt; }
    RecipientPolicyDecision evaluateRecipient(const QString&, const std::optional<QString>&, RelationshipAction) const override
    {
        return {};
    }
};

TEST_F(AnalysisManagerTest, WorkPeriodStitchesEarlierRecordingsOfTheSameProject)
{
    const auto analysed = [&](const QString& id, const QString& taskName) {
        SessionAnalysis analysis;
        analysis.sessionId = id;
        analysis.analyzedAt = start;
        TaskSegment task;
        task.taskId = id;
        task.taskName = taskName;
        analysis.tasks = {task};
        analysis.frameAnalyses = {test::frameAnalysisAt(0, 0)};
        QDir().mkpath(VeskConfig::analysisDirectory());
        QFile file(QDir(VeskConfig::analysisDirectory()).filePath(QStringLiteral("session_") + id + QStringLiteral(".json")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(analysis.toJson()).toJson());
    };
    const QDateTime t = start;
    const QString far = QStringLiteral("2025-03-14_07-00-00");
    const QString a = QStringLiteral("2025-03-14_08-00-00");
    const QString gap = QStringLiteral("2025-03-14_08-35-00");
    const QString b = QStringLiteral("2025-03-14_08-45-00");
    // current 10:00; gap: 09:50 (analysed) <- 09:45 (no analysis, skipped) <- 09:30 (analysed) <- 08:00 (too far)
    store.recordings = {
        RecordingSession{far, t.addSecs(-7200), t.addSecs(-6000), 1, {}, true, {}, std::nullopt},
        RecordingSession{a, t.addSecs(-3600), t.addSecs(-1800), 1, {}, true, {}, std::nullopt},
        RecordingSession{gap, t.addSecs(-1500), t.addSecs(-900), 1, {}, false, {}, std::nullopt},
        RecordingSession{b, t.addSecs(-900), t.addSecs(-600), 1, {}, true, {}, std::nullopt},
        RecordingSession{kSession, t, t.addSecs(600), 1, {}, false, {}, std::nullopt},
    };
    analysed(far, QStringLiteral("Alpha 旧"));
    analysed(a, QStringLiteral("Alpha 设计"));
    analysed(b, QStringLiteral("Alpha 编码"));

    auto manager = makeManager();
    manager->relationshipMemory = std::make_shared<WordProjects>();
    TaskSegment current;
    current.taskName = QStringLiteral("Alpha 测试");
    LogCapture log;
    const auto segments = manager->gatherStreamSegments({}, {current}, kSession, manager->inferProjectID({current}));
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(segments[0].tasks.first().taskId, a);
    EXPECT_EQ(segments[1].tasks.first().taskId, b);
    EXPECT_EQ(segments[2].tasks.first().taskName, QStringLiteral("Alpha 测试"));
    EXPECT_TRUE(log.contains(QStringLiteral("[Vesk][STREAM] 时段拼接：共 3 段（含当前）参与综合")));

    TaskSegment other;
    other.taskName = QStringLiteral("Beta 计划");
    const auto bounded = manager->gatherStreamSegments({}, {other}, kSession, manager->inferProjectID({other}));
    EXPECT_EQ(bounded.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[Vesk][STREAM] 项目边界阻止拼接：current=p-beta prior=p-alpha")));
    EXPECT_EQ(manager->inferProjectID({current, other}), std::nullopt); // two projects: none
    EXPECT_EQ(manager->gatherStreamSegments({}, {}, QStringLiteral("unknown"), std::nullopt).first().label,
              QStringLiteral("当前"));
}

TEST_F(AnalysisManagerTest, RelationJudgeIsInstalledOnlyWhileAModelCanBeCalled)
{
    TaskReconciler reconciler(nullptr, std::make_shared<InMemoryTaskReconciliationPersistence>(), {});
    auto manager = makeManager();
    manager->warmRelationJudge(reconciler);
    EXPECT_TRUE(reconciler.judge());
    EXPECT_EQ(reconciler.judgeModel(), QStringLiteral("qwen3-vl-plus"));

    AnalysisManager::Dependencies d;
    d.clock = &clock;
    d.sessions = &store;
    d.keyFailure = [] { return std::optional<APIFailure>(APIFailure(APIFailure::Kind::noKey, QStringLiteral("无密钥"), QString())); };
    d.createVLMClient = [] { return std::optional<VLMClientChoice>(); };
    AnalysisManager keyless(std::move(d));
    keyless.warmRelationJudge(reconciler);
    EXPECT_FALSE(reconciler.judge());
    EXPECT_EQ(reconciler.judgeModel(), QString());
}

TEST_F(AnalysisManagerTest, ForcedRunOnUnreadableFramesKeepsTheEarlierAnalysis)
{
    QDir().mkpath(VeskConfig::analysisDirectory());
    const QString modern = QDir(VeskConfig::analysisDirectory()).filePath(QStringLiteral("session_2025-03-14_09-00-00.json"));
    QFile file(modern);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
    file.close();
    RecordingSession session{kSession, start, start.addSecs(10), 3, folder, true, {}, std::nullopt};
    auto manager = makeManager();
    for (const QByteArray& manifest : {QByteArray(), QByteArray("not json"), QByteArray("[]")}) {
        QFile::remove(QDir(folder).filePath(QStringLiteral("frames.json")));
        if (!manifest.isNull()) {
            QFile out(QDir(folder).filePath(QStringLiteral("frames.json")));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(manifest);
        }
        manager->setAnalysisToast(std::nullopt);
        test::runTask(manager->runAnalysis(session, true));
        EXPECT_TRUE(QFile::exists(modern)) << manifest.toStdString();
        EXPECT_EQ(manager->analysisToast(), QStringLiteral("此录制的帧清单缺失、无法读取或为空，无法分析。"))
            << "the user is told why nothing happens";
        EXPECT_TRUE(manager->analysisToastIsError());
        EXPECT_TRUE(store.hasAnalysisChanges.isEmpty());
        EXPECT_FALSE(manager->isAnalyzing());
    }
}

// A stored recording's file that is a link (it may lead anywhere) is not read: a linked manifest
// leaves the recording without frames to analyse, the analyses a linked frame analyses' file holds
// are not kept (the model is asked about every frame), and a linked screenshot is no frame of it,
// nor one in a linked screenshots folder. A frame's screenshot is its own, taken by its index: a
// manifest naming a file elsewhere sends nothing of it, and a file larger than any frame is not
// read. The same files as the folder's own are read, and their analyses kept.
TEST_F(AnalysisManagerTest, AStoredRecordingsFilesAreNotReadThroughALink)
{
    answerFrames();
    QList<CaptureFrame> frames;
    for (int i = 0; i < 3; ++i)
        frames << frameAt(i, i * 2);
    const QDir elsewhere(home.filePath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QDir().mkpath(elsewhere.path()));
    const QString outsideManifest = elsewhere.filePath(QStringLiteral("frames.json"));
    const QString outsideAnalyses = elsewhere.filePath(QStringLiteral("analyses.json"));
    const QString outsideShot = elsewhere.filePath(QStringLiteral("shot.jpg"));
    ASSERT_TRUE(JsonFile::write(outsideManifest, QJsonDocument(framesToJson(frames, DateEncoding::iso8601))));
    QJsonArray analyses;
    for (const CaptureFrame& frame : frames) {
        FrameAnalysis outside = test::frameAnalysisAt(frame.frameIndex, 0);
        outside.timestamp = frame.timestamp;
        outside.analysis.taskName = QStringLiteral("链接另一头的任务");
        analyses.append(outside.toJson());
    }
    ASSERT_TRUE(JsonFile::write(outsideAnalyses, QJsonDocument(analyses)));
    ASSERT_TRUE(QFile::copy(frames[1].screenshotPath, outsideShot));
    // The same frames, the second one's screenshot named as the file elsewhere.
    const QString namingManifest = elsewhere.filePath(QStringLiteral("naming.json"));
    QList<CaptureFrame> naming = frames;
    naming[1].screenshotPath = outsideShot;
    ASSERT_TRUE(JsonFile::write(namingManifest, QJsonDocument(framesToJson(naming, DateEncoding::iso8601))));
    const QString screenshots = QFileInfo(frames[1].screenshotPath).path();
    const QString outsideScreenshots = elsewhere.filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(outsideScreenshots));
    for (const CaptureFrame& frame : frames)
        ASSERT_TRUE(QFile::copy(frame.screenshotPath, QDir(outsideScreenshots).filePath(QFileInfo(frame.screenshotPath).fileName())));
    ASSERT_TRUE(QDir().rename(screenshots, screenshots + QStringLiteral(".own")));
    const auto contents = [&] {
        QList<std::optional<QByteArray>> all;
        for (const QString& file : {outsideManifest, outsideAnalyses, outsideShot, namingManifest})
            all << JsonFile::readFile(file);
        return all;
    };
    const auto before = contents();

    // `naming`: a manifest of the folder's own naming the file elsewhere as the second frame's;
    // `oversized`: the second frame's screenshot a sparse 256 MiB file; `linkedFolder`: the
    // screenshots folder a link to one elsewhere holding all three.
    enum class Placed { own, linked, none, naming, oversized, linkedFolder };
    struct Case {
        const char* name;
        Placed manifest;
        Placed analyses;
        Placed screenshot;    // of the second frame
        bool analysed;        // the run went ahead
        int savedFrames;
        int keptFromOutside;  // frame analyses taken from the outside file, not asked about
    };
    const QList<Case> cases{
        {"the folder's own files", Placed::own, Placed::own, Placed::own, true, 3, 3},
        {"a frame analyses' file that is a link", Placed::own, Placed::linked, Placed::own, true, 3, 0},
        {"a screenshot that is a link", Placed::own, Placed::none, Placed::linked, true, 2, 0},
        {"a manifest naming a screenshot elsewhere", Placed::naming, Placed::none, Placed::none, true, 2, 0},
        {"a screenshot larger than any frame", Placed::own, Placed::none, Placed::oversized, true, 2, 0},
        {"a screenshots folder that is a link", Placed::own, Placed::none, Placed::linkedFolder, true, 0, 0},
        {"a manifest that is a link", Placed::linked, Placed::linked, Placed::own, false, 0, 0},
    };
    const auto place = [](Placed how, const QString& from, const QString& at) {
        QFile::remove(at);
        if (how == Placed::own) {
            ASSERT_TRUE(QFile::copy(from, at));
        } else if (how == Placed::linked) {
            ASSERT_TRUE(QFile::link(from, at));
        }
    };
    auto manager = makeManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString manifest = QDir(folder).filePath(FramesManifest::fileName());
        if (c.manifest == Placed::naming)
            place(Placed::own, namingManifest, manifest);
        else
            place(c.manifest, outsideManifest, manifest);
        place(c.analyses, outsideAnalyses, FrameAnalysesSidecar::path(kSession));
        QFile::remove(screenshots);
        ASSERT_TRUE(QDir(screenshots).removeRecursively());
        if (c.screenshot == Placed::linkedFolder) {
            ASSERT_TRUE(QFile::link(outsideScreenshots, screenshots));
        } else {
            ASSERT_TRUE(QDir().mkpath(screenshots));
            for (const int i : {0, 2})
                ASSERT_TRUE(QFile::copy(QDir(screenshots + QStringLiteral(".own")).filePath(QFileInfo(frames[i].screenshotPath).fileName()),
                                        frames[i].screenshotPath));
            if (c.screenshot == Placed::oversized) {
                QFile sparse(frames[1].screenshotPath);
                ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
                ASSERT_TRUE(sparse.resize(qint64(256) << 20));
            } else {
                place(c.screenshot, outsideShot, frames[1].screenshotPath);
            }
        }
        store.saved.clear();
        server.clearRequests();
        manager->setAnalysisToast(std::nullopt);
        RecordingSession session{kSession, start, start.addSecs(10), 3, folder, false, {}, std::nullopt};
        bool done = false;
        auto run = [](AnalysisManager* target, RecordingSession recording, bool* flag) -> QCoro::Task<void> {
            co_await target->runAnalysis(recording, false);
            *flag = true;
        };
        QCoro::Task<void> task = run(manager.get(), session, &done);
        ASSERT_TRUE(drive([&] { return done; }));
        if (!c.analysed) {
            EXPECT_EQ(manager->analysisToast(), QStringLiteral("此录制的帧清单缺失、无法读取或为空，无法分析。"));
            EXPECT_TRUE(store.saved.isEmpty());
            EXPECT_EQ(server.requests().size(), 0);
            continue;
        }
        ASSERT_EQ(store.saved.size(), 1);
        const QList<FrameAnalysis> saved = store.saved.first().frameAnalyses;
        EXPECT_EQ(saved.size(), c.savedFrames);
        EXPECT_EQ(std::count_if(saved.cbegin(), saved.cend(),
                                [](const FrameAnalysis& f) { return f.analysis.taskName == QStringLiteral("链接另一头的任务"); }),
                  c.keptFromOutside);
        EXPECT_EQ(frameRequests(), c.savedFrames - c.keptFromOutside) << "each frame read and not kept is asked about";
    }
    EXPECT_EQ(contents(), before) << "nothing written where a link leads";
}

// Readable frames but no model to ask: the run says why it does not start and keeps the analysis.
TEST_F(AnalysisManagerTest, ARunWithoutAModelClientSaysSoAndKeepsTheEarlierAnalysis)
{
    QDir().mkpath(VeskConfig::analysisDirectory());
    const QString modern = QDir(VeskConfig::analysisDirectory()).filePath(QStringLiteral("session_2025-03-14_09-00-00.json"));
    QFile file(modern);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
    file.close();
    QList<CaptureFrame> frames;
    for (int i = 0; i < 3; ++i)
        frames << frameAt(i, i * 2);
    writeManifest(frames);
    RecordingSession session{kSession, start, start.addSecs(10), 3, folder, true, {}, std::nullopt};
    AnalysisManager::Dependencies d;
    d.clock = &clock;
    d.sessions = &store;
    d.createVLMClient = [] { return std::optional<VLMClientChoice>(); };
    AnalysisManager keyless(std::move(d));
    test::runTask(keyless.runAnalysis(session, true));
    EXPECT_EQ(keyless.analysisToast(), QStringLiteral("未配置可用的 API Key，无法分析此录制"));
    EXPECT_TRUE(keyless.analysisToastIsError());
    EXPECT_TRUE(QFile::exists(modern));
    EXPECT_TRUE(store.hasAnalysisChanges.isEmpty());
    EXPECT_FALSE(keyless.isAnalyzing());
}

} // namespace
} // namespace vesk
