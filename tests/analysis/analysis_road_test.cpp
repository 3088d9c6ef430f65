// The road of a live recording end to end, with the application's own stores: frames with real
// JPEGs go through the pipeline against the loopback model server, each closed minute becomes live
// suggestions, stopping finalises the session into its analysis file, the suggestions reach the
// pending inbox, and accepting one makes a plan item. With the model unreachable every frame falls
// back to local analysis and nothing is lost, but the recording is not taken for analysed.

#include "core/analysis/analysis_manager.h"
#include "core/base/log.h"
#include "core/capture/recording_folder.h"
#include "core/config/vesk_language.h"
#include "core/timeline/timeline_store.h"
#include "support/analysis_test_support.h"
#include "support/manual_clock.h"
#include "support/scripted_analysis_model.h"
#include "support/session_store_support.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QImage>

namespace vesk {
namespace {

using namespace std::chrono_literals;

const QString& kTitle = test::kScriptedSuggestionTitle;

class AnalysisRoadTest : public test::AnalysisDataFolderFixture {
protected:
    void SetUp() override
    {
        ModelGatewaySession::setShared(gateway);
        ASSERT_TRUE(server.listen());
        folder = recordingFolder(kSession);
        RecordingSession recording;
        recording.sessionId = kSession;
        recording.startTime = start;
        recording.directory = folder;
        store.setSessions({recording});
        // The hub makes a recording that starts with auto-analysis on the active live session.
        store.setLivePendingActionsBySession({{kSession, {}}});
        store.setActiveLiveSessionID(kSession);
    }
    void TearDown() override { ModelGatewaySession::setShared(nullptr); }

    std::unique_ptr<AnalysisManager> makeManager()
    {
        AnalysisManager::Dependencies d;
        d.clock = &clock;
        d.sessions = real.adapter.get();
        d.createVLMClient = [this] { return test::loopbackVLMClient(server); };
        auto manager = std::make_unique<AnalysisManager>(std::move(d));
        manager->timelineStore = plan.get();
        manager->onTaskSuggestionsGenerated = [this](const QString& id, const std::optional<QString>&,
                                                     const std::optional<QString>&, const QStringList& apps,
                                                     const QList<PendingAction>&) { generated.append({id, apps}); };
        return manager;
    }

    std::unique_ptr<TimelineStore> makePlan()
    {
        TimelineStore::Dependencies d;
        d.folder = VeskConfig::appDataDirectory();
        d.clock = &clock;
        d.timeZone = QTimeZone::utc();
        d.ledger = real.ledger;
        return std::make_unique<TimelineStore>([]() -> std::variant<QString, APIFailure> { return QStringLiteral("k"); },
                                               [](const APIFailure& failure) { return failure; }, d);
    }

    CaptureFrame frameAt(qint64 index, double seconds)
    {
        CaptureFrame frame;
        frame.frameIndex = index;
        frame.timestamp = start.addMSecs(static_cast<qint64>(seconds * 1000));
        frame.screenshotPath = QDir(folder).filePath(RecordingFolder::screenshotName(index));
        EXPECT_TRUE(QDir().mkpath(QFileInfo(frame.screenshotPath).path()));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(int(index * 40 % 360), 200, 200));
        EXPECT_TRUE(image.save(frame.screenshotPath, "JPEG"));
        frame.accessibility.appName = QStringLiteral("MyTool");
        frame.accessibility.windowTitle = QStringLiteral("Notes %1").arg(index);
        frame.inputEvents.append(InputEvent{InputEventType::keyDown, frame.timestamp, {}, {}, 1, {}, {}});
        return frame;
    }

    void answerModel() { test::scriptAnalysisModel(server); }

    template <class Done>
    bool drive(Done done)
    {
        return test::driveWithClock(clock, done);
    }

    // One frame in the first minute, one in the second (which closes the first window's batch),
    // then the stop once the first window was synthesised.
    void record(AnalysisManager& manager, const std::function<bool()>& firstWindowDone)
    {
        manager.startPipeline(kSession, start);
        manager.enqueueFrame(frameAt(0, 10), kSession);
        manager.enqueueFrame(frameAt(1, 70), kSession);
        ASSERT_TRUE(drive(firstWindowDone));
        manager.signalRecordingStopped(kSession, 2);
        ASSERT_TRUE(drive([&] { return !manager.isAnalyzing() && !manager.pipelineRunning(); }));
    }

    std::optional<PendingAction> inboxCard(const QString& title) const
    {
        for (const PendingAction& action : store.currentPendingActions()) {
            if (action.title == title)
                return action;
        }
        return std::nullopt;
    }

    const QString kSession = QStringLiteral("2023-11-14_22-13-20");
    QDateTime start = test::secondsAfterEpoch(0);
    ManualClock clock{start};
    test::RealSessionStore real{clock};
    SessionStore& store = *real.store;
    std::unique_ptr<TimelineStore> plan = makePlan();
    std::shared_ptr<ModelGatewaySession> gateway = std::make_shared<ModelGatewaySession>(ModelGatewaySession::Setup{});
    ScriptedHttpServer server;
    QString folder;
    QList<std::pair<QString, QStringList>> generated;
};

TEST_F(AnalysisRoadTest, LiveSuggestionsReachTheInboxAndAnAcceptedOneBecomesAPlanItem)
{
    answerModel();
    auto manager = makeManager();
    QList<PendingAction> liveSeen;
    QObject::connect(&store, &SessionStore::livePendingActionsBySessionChanged, [&] {
        liveSeen << store.livePendingActionsBySession().value(kSession);
    });
    LogCapture log;
    record(*manager, [&] { return !liveSeen.isEmpty(); });

    // The first minute published the suggestion live.
    ASSERT_FALSE(liveSeen.isEmpty());
    EXPECT_EQ(liveSeen.first().title, kTitle);
    EXPECT_TRUE(log.contains(QStringLiteral("window=0 captured=1 analyzed=1 fresh=1 tasks=1 suggestions=1 filtered=0 "
                                            "gated=0 direct=1 published=1 reason=completed")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Vesk][SEG] active=")));

    // Stopping finalised the session: the file, the index, the view, the plan's narrative.
    const std::optional<SessionAnalysis> stored = real.adapter->storedAnalysis(kSession);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->frameAnalyses.size(), 2);
    EXPECT_EQ(stored->aiCompleted, true);
    EXPECT_TRUE(store.sessions().first().hasAnalysis);
    EXPECT_EQ(store.currentSessionNarrative(), test::kScriptedNarrative);
    EXPECT_EQ(store.currentFrameAnalyses().size(), 2);
    EXPECT_FALSE(store.timelineEntries().isEmpty());
    EXPECT_FALSE(store.livePendingActionsBySession().contains(kSession));
    EXPECT_FALSE(store.activeLiveSessionID());
    EXPECT_TRUE(plan->currentNarrative());

    // The suggestion is pending in the inbox, in memory and in its file, once.
    const std::optional<PendingAction> card = inboxCard(kTitle);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->status, ActionStatus::pending);
    const QList<PendingActionsSnapshotItem> file = store.inboxPersistence().load().value_or(QList<PendingActionsSnapshotItem>());
    EXPECT_EQ(std::count_if(file.cbegin(), file.cend(), [](const auto& item) { return item.title == kTitle; }), 1);

    // Accepting it makes a plan item tomorrow.
    store.updatePendingActionStatus(card->id, ActionStatus::done, QStringLiteral("user"));
    TimelineStore::SuggestedItemInput input;
    input.id = card->id;
    input.title = card->title;
    input.detail = card->detail;
    input.deliverable = card->deliverable;
    input.category = TimelineCategory::communication;
    input.targetDate = clock.now().addDays(1);
    const QList<TimelineStore::SuggestedItemOutcome> outcomes = plan->addSuggestedItems({input});
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes.first().kind, TimelineStore::SuggestedItemOutcome::Kind::created);
    ASSERT_TRUE(plan->workItem(card->id));
    EXPECT_EQ(plan->workItem(card->id)->title, kTitle);
}

// The observation card's line after a minute published its suggestion speaks the running
// language (in Chinese it reads "本分钟新增 1 条待确认", as it always did).
TEST_F(AnalysisRoadTest, TheMinutesLineSpeaksTheRunningLanguage)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    const QString expected = QStringLiteral("1 new suggestion to confirm this minute");
    answerModel();
    auto manager = makeManager();
    QStringList lines;
    QObject::connect(manager.get(), &AnalysisManager::statusChanged, [&] {
        if (lines.value(lines.size() - 1) != manager->incrementalStatusText())
            lines << manager->incrementalStatusText();
    });
    record(*manager, [&] { return lines.contains(expected); });
    EXPECT_TRUE(lines.contains(expected)) << lines.join(u'|').toStdString();
}

TEST_F(AnalysisRoadTest, UnreachableModelLosesNothing)
{
    server.stop();
    auto manager = makeManager();
    LogCapture log;
    record(*manager, [&] { return log.contains(QStringLiteral("window=0 ")); });

    // Local fallbacks are nothing new for a minute's synthesis.
    EXPECT_TRUE(log.contains(QStringLiteral("window=0 captured=1 analyzed=1 fresh=0 tasks=0 suggestions=0 filtered=0 "
                                            "gated=0 direct=0 published=0 reason=no_fresh_analysis")));
    const std::optional<SessionAnalysis> stored = real.adapter->storedAnalysis(kSession);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->frameAnalyses.size(), 2);
    for (const FrameAnalysis& frame : stored->frameAnalyses)
        EXPECT_TRUE(frame.analysis.taskName.startsWith(QStringLiteral("使用 MyTool")));
    EXPECT_EQ(stored->aiCompleted, false);
    ASSERT_TRUE(manager->analysisFailure());
    EXPECT_EQ(stored->aiFailureMessage, manager->analysisFailure()->userMessage());
    // The model read none of its frames: the recording waits to be analysed again.
    EXPECT_FALSE(store.sessions().first().hasAnalysis);
    EXPECT_TRUE(AnalysisManager::awaitsAnalysis(store.sessions().first()));
    // Whatever the local synthesis suggested is in the inbox as well.
    for (const PendingAction& action : stored->pendingActions.value_or(QList<PendingAction>()))
        EXPECT_TRUE(inboxCard(action.title)) << action.title.toStdString();
    EXPECT_EQ(manager->analysisStatusText(), QStringLiteral("部分结果已保存，AI 分析未完成"));
}

// A recording whose frames are all read locally (an idle screen: no application, no input) still
// asks the model about its work period, which the recording made just before it belongs to. When
// the model cannot be reached, the recording is not taken for analysed and the failure shows; when
// it answers, the recording is analysed.
TEST_F(AnalysisRoadTest, AnIdleRecordingIsAnalysedOnlyOnceTheModelAnsweredForItsWorkPeriod)
{
    RecordingSession earlier;
    earlier.sessionId = QStringLiteral("2023-11-14_22-00-00");
    earlier.startTime = start.addSecs(-800);
    earlier.endTime = start.addSecs(-100);
    earlier.hasAnalysis = true;
    RecordingSession current = store.sessions().first();
    store.setSessions({current, earlier});
    SessionAnalysis earlierAnalysis;
    earlierAnalysis.sessionId = earlier.sessionId;
    earlierAnalysis.frameAnalyses = {test::frameAnalysisAt(0, -700)};
    TaskSegment task;
    task.taskId = QStringLiteral("task_001");
    task.taskName = QStringLiteral("写周报");
    task.description = QStringLiteral("在编辑器里写周报");
    earlierAnalysis.tasks = {task};
    earlierAnalysis.analyzedAt = start.addSecs(-90);
    ASSERT_TRUE(store.saveAnalysis(earlierAnalysis));

    for (const bool reachable : {false, true}) {
        SCOPED_TRACE(reachable ? "model answers" : "model unreachable");
        if (reachable)
            answerModel();
        else
            server.stop();
        auto manager = makeManager();
        LogCapture log;
        manager->startPipeline(kSession, start);
        for (qint64 i = 0; i < 2; ++i) {
            CaptureFrame idle = frameAt(i, 10 + 60 * double(i));
            idle.accessibility.appName = QStringLiteral("Unknown");
            idle.inputEvents.clear();
            manager->enqueueFrame(idle, kSession);
        }
        manager->signalRecordingStopped(kSession, 2);
        ASSERT_TRUE(drive([&] {
            return log.contains(QStringLiteral("分析完成")) && !manager->isAnalyzing() && !manager->pipelineRunning();
        }));
        ASSERT_TRUE(log.contains(QStringLiteral("[PendingAction] 时段级综合"))) << log.lines().join(u'\n').toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("VLM 分析帧"))) << "no frame goes to the model";

        EXPECT_EQ(store.sessions().first().hasAnalysis, reachable);
        EXPECT_EQ(manager->analysisFailure().has_value(), !reachable);
        const std::optional<SessionAnalysis> stored = real.adapter->storedAnalysis(kSession);
        ASSERT_TRUE(stored);
        if (!reachable) {
            ASSERT_TRUE(manager->analysisFailure());
            ASSERT_TRUE(stored->aiFailureMessage);
            EXPECT_EQ(*stored->aiFailureMessage, manager->analysisFailure()->userMessage());
            ASSERT_TRUE(server.listen());
        }
    }
}

// Regenerating another recording than the one analysed last: its own applications, and the
// narrative shown is left alone when the user selected a third recording meanwhile.
TEST_F(AnalysisRoadTest, RegenerationUsesItsOwnSessionAndLeavesAnotherSelectionAlone)
{
    answerModel();
    auto manager = makeManager();
    record(*manager, [&] { return !store.livePendingActionsBySession().value(kSession).isEmpty(); });
    generated.clear();

    const QString other = QStringLiteral("2023-11-14_20-00-00");
    SessionAnalysis earlier;
    earlier.sessionId = other;
    earlier.frameAnalyses = {test::frameAnalysisAt(0, -7000)};
    earlier.frameAnalyses.first().appName = QStringLiteral("Browser");
    TaskSegment task;
    task.taskId = QStringLiteral("task_001");
    task.taskName = QStringLiteral("写文档");
    task.description = QStringLiteral("编辑文档");
    earlier.tasks = {task};
    earlier.appUsage = {{QStringLiteral("Browser"), 1}};
    earlier.analyzedAt = test::secondsAfterEpoch(-7000);
    ASSERT_TRUE(store.saveAnalysis(earlier));
    store.setSelectedSessionId(other);
    store.setCurrentTasks(earlier.tasks);
    store.setCurrentFrameAnalyses(earlier.frameAnalyses);

    manager->regenerateSuggestions();
    // The user switches to the live recording while the model answers.
    store.setSelectedSessionId(kSession);
    store.setCurrentSessionNarrative(QStringLiteral("正在看的录制"));
    ASSERT_TRUE(drive([&] { return !manager->isRegeneratingSuggestions() && !generated.isEmpty(); }));

    ASSERT_EQ(generated.size(), 1);
    EXPECT_EQ(generated.first().first, other);
    EXPECT_EQ(generated.first().second, QStringList{QStringLiteral("Browser")});
    EXPECT_EQ(store.currentSessionNarrative(), QStringLiteral("正在看的录制"));
    const std::optional<SessionAnalysis> rewritten = real.adapter->storedAnalysis(other);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->sessionNarrative, test::kScriptedNarrative);
    ASSERT_TRUE(rewritten->pendingActions);
    ASSERT_EQ(rewritten->pendingActions->size(), 1);
    EXPECT_EQ(rewritten->pendingActions->first().title, kTitle);
    EXPECT_EQ(manager->analysisToast(), QStringLiteral("已按新目标重算出 1 条建议"));
    // The toast goes away by itself.
    EXPECT_TRUE(drive([&] { return !manager->analysisToast(); }));
}

} // namespace
} // namespace vesk
