// The live road on the real desktop: a recording with the X11 backends, at the shortest capture
// interval, hands every frame the recording manager captures to the analysis pipeline as it comes,
// and stopping the recording finalises the session into its analysis file. The model is the
// scripted loopback server, or unreachable so that every frame falls back to local analysis.
//
// Time is the settable clock. Each step moves it a quarter second and waits for the capture that
// step started, so the frames follow the capture interval and not the machine's speed.

#include "x11_test_support.h"

#include "core/analysis/analysis_manager.h"
#include "core/analysis/frame_analyses_sidecar.h"
#include "core/base/log.h"
#include "core/base/preferences.h"
#include "core/capture/accessibility_capture.h"
#include "core/capture/ax_snapshot_service.h"
#include "core/capture/permission_manager.h"
#include "core/capture/recording_manager.h"
#include "platform/linux/linux_platform.h"
#include "support/analysis_test_support.h"
#include "support/manual_clock.h"
#include "support/scripted_analysis_model.h"
#include "support/session_store_support.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThreadPool>

namespace vesk {
namespace {

using namespace std::chrono_literals;

const QString kWindowTitle = QStringLiteral("Meeting notes");

// Whether the model answers (true) or cannot be reached (false).
class LiveCaptureAnalysisTest : public test::AnalysisDataFolderFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        VESK_REQUIRE_DISPLAY();
        ModelGatewaySession::setShared(gateway);
        ASSERT_TRUE(server.listen());
        if (GetParam())
            test::scriptAnalysisModel(server);
        else
            server.stop();

        window = std::make_unique<test::TestWindow>(QStringList{"--title", kWindowTitle});
        ASSERT_TRUE(window->waitForLine(QStringLiteral("ready")));
        ASSERT_TRUE(test::spinUntil([&] {
            const std::optional<ApplicationInfo> front = platform.windowSystem->frontmostApplication();
            return front && front->pid == window->pid();
        }));

        permissions.checkPermissions();
        test::runTask(permissions.refreshScreenRecording());
        ASSERT_TRUE(permissions.screenRecordingGranted());
        QThreadPool::globalInstance()->waitForDone();  // the probe checkPermissions started
        wire();
    }

    void TearDown() override
    {
        // Cancelled sleeps wake through the event loop, and waits that nothing cancels (a toast's
        // clearing, a pause) wake as the clock passes them and find their manager gone: all of
        // them finish while the clock exists.
        recorder.reset();
        analysis.reset();
        for (int i = 0; i < 60 && clock.sleeperCount() > 0; ++i)
            clock.advance(1s);
        EXPECT_TRUE(test::spinUntil([&] { return clock.sleeperCount() == 0; }));
        QCoreApplication::processEvents();
        window.reset();
        ModelGatewaySession::setShared(nullptr);
    }

    // What the application hub does: a recording that starts opens the live pipeline of its
    // session, each captured frame goes into it, and the stop lets it finalise.
    void wire()
    {
        CaptureSettings settings{[] { return false; }, [] { return 1.0; }, [] { return false; }, [] { return 5.0; }, {}};
        recorder = std::make_unique<RecordingManager>(settings, permissions, axService, platform, preferences,
                                                      VeskConfig::appDataDirectory(), clock);
        AnalysisManager::Dependencies d;
        d.clock = &clock;
        d.sessions = real.adapter.get();
        d.createVLMClient = [this] { return test::loopbackVLMClient(server); };
        analysis = std::make_unique<AnalysisManager>(std::move(d));
        analysis->isRecordingCheck = [this] { return recorder->isRecording(); };
        analysis->onFrameAnalysisGenerated = [this](const QString&, const FrameAnalysis&) {
            if (recorder->isRecording())
                ++analysedWhileRecording;
        };

        QObject::connect(recorder.get(), &RecordingManager::isRecordingChanged, [this] {
            if (!recorder->isRecording())
                return;
            const RecordingSession session = *recorder->currentSession();
            store.setSessions({session});
            store.setLivePendingActionsBySession({{session.sessionId, {}}});
            store.setActiveLiveSessionID(session.sessionId);
            analysis->startPipeline(session.sessionId, session.startTime);
        });
        recorder->onFrameCaptured = [this](const CaptureFrame& frame) {
            captured.append(frame);
            analysis->enqueueFrame(frame, recorder->currentSession()->sessionId);
        };
        QObject::connect(&store, &SessionStore::livePendingActionsBySessionChanged, [this] {
            if (recorder->isRecording() && !store.livePendingActionsBySession().value(sessionID()).isEmpty())
                publishedWhileRecording = true;
        });
    }

    QString sessionID() const { return store.sessions().isEmpty() ? QString() : store.sessions().first().sessionId; }

    template <class Done>
    bool drive(Done done)
    {
        return test::driveRecording(clock, *recorder, done);
    }

    ManualClock clock{test::secondsAfterEpoch(0)};
    test::RealSessionStore real{clock};
    SessionStore& store = *real.store;
    std::shared_ptr<ModelGatewaySession> gateway = std::make_shared<ModelGatewaySession>(ModelGatewaySession::Setup{});
    ScriptedHttpServer server;
    std::unique_ptr<test::TestWindow> window;

    PlatformServices platform = createLinuxPlatformServices();
    AccessibilityCapture accessibility{*platform.windowSystem, *platform.accessibility, platform.workspace.get()};
    PermissionManager permissions{accessibility, *platform.screenGrabber, platform.workspace.get(), {}, clock};
    AXSnapshotService axService{*platform.accessibility};
    Preferences preferences;
    std::unique_ptr<AnalysisManager> analysis;
    std::unique_ptr<RecordingManager> recorder;

    QList<CaptureFrame> captured;
    int analysedWhileRecording = 0;
    bool publishedWhileRecording = false;
};

TEST_P(LiveCaptureAnalysisTest, ARecordingFeedsThePipelineLiveAndEndsWithAnAnalysisOnDisk)
{
    const bool reachable = GetParam();
    LogCapture log;
    recorder->startCapture();
    ASSERT_TRUE(recorder->isRecording());
    ASSERT_TRUE(analysis->pipelineRunning());

    // Recording on until the first minute was synthesised live, and its suggestion published when
    // the model answers.
    ASSERT_TRUE(drive([&] {
        return log.contains(QStringLiteral("window=0 ")) && (publishedWhileRecording || !reachable);
    }));
    ASSERT_TRUE(recorder->isRecording());
    EXPECT_GT(analysedWhileRecording, 0);
    EXPECT_EQ(publishedWhileRecording, reachable);

    const std::optional<RecordingManager::StopResult> result = test::runTask(recorder->stopCapture());
    ASSERT_TRUE(result);
    const QString id = result->session.sessionId;
    analysis->signalRecordingStopped(id, int(result->frames.size()));
    ASSERT_TRUE(drive([&] { return !analysis->isAnalyzing() && !analysis->pipelineRunning(); }));

    // The initial frame and at least the interval's frames of a minute, each of them analysed once.
    ASSERT_GE(captured.size(), 3);
    EXPECT_EQ(result->frames.size(), captured.size());
    const QString file =
        QDir(VeskConfig::appDataDirectory()).filePath(QStringLiteral("analysis/session_%1.json").arg(id));
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    const std::optional<SessionAnalysis> stored = real.adapter->storedAnalysis(id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->frameAnalyses.size(), captured.size());
    for (qsizetype i = 0; i < captured.size(); ++i) {
        const FrameAnalysis& frame = stored->frameAnalyses.at(i);
        EXPECT_EQ(frame.frameIndex, captured.at(i).frameIndex);
        EXPECT_EQ(frame.windowTitle, kWindowTitle);
        EXPECT_TRUE(QFile::exists(frame.screenshotPath)) << frame.screenshotPath.toStdString();
        if (reachable)
            EXPECT_EQ(frame.analysis.taskName, test::kScriptedFrameTask);
        else
            EXPECT_TRUE(frame.analysis.taskName.startsWith(QStringLiteral("使用 ")))
                << frame.analysis.taskName.toStdString();
    }
    EXPECT_EQ(stored->aiCompleted, reachable);
    // A recording the model read no frame of stays unanalysed, for a later run with the model.
    EXPECT_EQ(store.sessions().first().hasAnalysis, reachable);
    EXPECT_FALSE(QFile::exists(QDir(result->session.directory).filePath(FrameAnalysesSidecar::fileName)));
}

INSTANTIATE_TEST_SUITE_P(Model, LiveCaptureAnalysisTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Reachable" : "Unreachable";
                         });

} // namespace
} // namespace vesk
