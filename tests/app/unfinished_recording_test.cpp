// A recording whose process is killed mid-way (a crash, a power cut): at the next start it is in
// History with its frames and its span, its analysis runs, and its suggestion card is in the inbox
// once, at that start and after later ones.

#include "app/app_state.h"
#include "core/analysis/analysis_manager.h"
#include "core/analysis/frame_analyses_sidecar.h"
#include "core/analysis/frame_analysis_buffer.h"
#include "core/capture/frames_manifest.h"
#include "core/capture/recording_manager.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_date_formatters.h"
#include "core/gateway/http_exchange.h"
#include "core/inbox/pending_inbox_persistence.h"
#include "core/insights/session_analysis_reader.h"
#include "core/sessions/session_store.h"
#include "support/analysis_test_support.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/kill_test.h"
#include "support/manual_clock.h"
#include "support/scripted_analysis_model.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QThreadPool>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// The id of the one recording in the captures folder; empty when there is not exactly one.
QString onlyRecording()
{
    const QStringList folders = QDir(VeskConfig::capturesDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return folders.size() == 1 ? folders.first() : QString();
}

class UnfinishedRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        test::scriptAnalysisModel(server);
        launch();
        state->settings().setApiKey(QStringLiteral("sk-test"));
        state->settings().setSmartCapture(false);
        state->settings().setCaptureInterval(1);
        ObservationScope scope = state->observationScope();
        scope.captureMode = ObservationScope::CaptureMode::includeScreenshots;
        state->setObservationScope(scope);
        quit();
    }

    void TearDown() override { quit(); }

    void launch()
    {
        test::isolateApplication(home.path());
        test::FakePlatform fakes;
        fakes.windowSystem->frontmost = ApplicationInfo{4242, QStringLiteral("Notes"), QStringLiteral("notes"), {}};
        fakes.windowSystem->title = QStringLiteral("Quarterly plan");
        fakes.windowSystem->windowList = {{1, 4242, QStringLiteral("Notes"), QStringLiteral("Quarterly plan"), QRect(0, 0, 800, 600), true}};
        fakes.screenGrabber->image = QImage(QSize(320, 200), QImage::Format_RGB32);
        fakes.screenGrabber->image.fill(Qt::darkCyan);
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.platform->secretStore = std::make_unique<test::LaunchKeyring>(keyring);
        options.clock = &clock;
        options.modelEndpoint = server.url(test::kChatPath);
        state = std::make_unique<AppState>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();
    }

    void quit()
    {
        test::endApplication(state, state.get(), clock);
        // Every worker thread joined: a child forked now starts its own. The shared network access
        // goes too, with the thread it keeps for its connections, which a child would lack.
        QThreadPool::globalInstance()->waitForDone();
        delete &sharedNetworkAccessManager();
    }

    bool idle() const
    {
        return state->pendingStops() == 0 && !state->analysis().isAnalyzing() && !state->analysis().pipelineRunning();
    }

    QList<RecordingSession> listed(const QString& id) const
    {
        QList<RecordingSession> found;
        for (const RecordingSession& s : state->sessions().sessions())
            if (s.sessionId == id)
                found << s;
        return found;
    }

    qsizetype pendingCopies() const
    {
        const QList<PendingAction> active = state->sessions().activePendingSuggestions();
        return std::count_if(active.cbegin(), active.cend(),
                             [](const PendingAction& a) { return a.title == test::kScriptedSuggestionTitle; });
    }

    static qsizetype screenshotsIn(const QString& folder)
    {
        qsizetype count = 0;
        QDirIterator it(QDir(folder).filePath(QStringLiteral("screenshots")), {QStringLiteral("frame_*.jpg")}, QDir::Files);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }

    test::TempDir home;
    InMemorySecretStore keyring;
    ManualClock clock{test::secondsAfterEpoch(0)};
    ScriptedHttpServer server;
    std::unique_ptr<AppState> state;
};

TEST_F(UnfinishedRecordingTest, ARecordingKilledMidWayIsListedAtTheNextStartAndAnalysedOnce)
{
    // Killed once the live analysis has found its card and moved its first minute's frame
    // analyses out of memory, with fewer frames than a manifest flush: only the screenshots and
    // the live analysis's file know of them when the process dies.
    constexpr qint64 frames = 6;
    test::expectKilledIn([&] {
        launch();
        state->startRecording(false);
        if (!test::spinUntil([&] { return state->recording().isRecording(); }, 10s))
            ::_exit(1);
        const QString running = state->recording().currentSession()->sessionId;
        if (!test::driveWhenIdle(clock, [&] {
                return state->recording().frameCount() >= frames
                       && !FrameAnalysesSidecar::load(running).value_or(QList<FrameAnalysis>()).isEmpty()
                       && !state->sessions().livePendingActionsBySession().value(running).isEmpty();
            }))
            ::_exit(2);
        if (state->recording().frameCount() >= FramesManifest::framesManifestFlushThreshold)
            ::_exit(3);
        test::killNow();
    });

    test::isolateApplication(home.path());
    const QString id = onlyRecording();
    ASSERT_FALSE(id.isEmpty()) << "the child left one recording";
    const QString folder = QDir(VeskConfig::capturesDirectory()).filePath(id);
    const qsizetype taken = screenshotsIn(folder);
    ASSERT_GE(taken, frames);

    launch();
    ASSERT_EQ(listed(id).size(), 1) << "the recording is in History";
    const RecordingSession session = listed(id).first();
    EXPECT_EQ(session.frameCount, taken);
    EXPECT_EQ(session.startTime, VeskDateFormatters::date(id, QStringLiteral("yyyy-MM-dd_HH-mm-ss"))->toUTC());
    ASSERT_TRUE(session.endTime);
    EXPECT_GE(*session.endTime, session.startTime);
    EXPECT_EQ(FramesManifest::readFile(folder).value_or(QList<CaptureFrame>()).size(), taken);
    // Analysed at this start, as any recording that waits for its analysis: its card is found again.
    ASSERT_TRUE(test::driveWhenIdle(clock, [&] { return idle() && listed(id).value(0).hasAnalysis; }));
    EXPECT_EQ(pendingCopies(), 1);
    // The user last saw it running: once the organising of past recordings is over, the window
    // says it was closed, and where it now ends.
    const QString told = L10n::format(QStringLiteral("上次录制没有正常结束，已按盘上文件保存到 %@ 为止。"),
                                      VeskDateFormatters::string(*session.endTime, QStringLiteral("HH:mm")));
    EXPECT_TRUE(test::driveWhenIdle(clock, [&] { return state->analysis().analysisToast() == told; }))
        << state->analysis().analysisToast().value_or(QString()).toStdString();
    EXPECT_FALSE(state->analysis().analysisToastIsError());

    quit();
    launch();
    EXPECT_EQ(listed(id).size(), 1) << "closed once";
    EXPECT_TRUE(listed(id).value(0).hasAnalysis);
    EXPECT_EQ(pendingCopies(), 1);
}

// Killed 40 s into a recording, in text-only capture (the default) and with screenshots: its frames
// (with their windows' text) and its frame analyses reached its folder but for the last seconds;
// the next start lists it with them, its analysis keeps what the live analysis had concluded and
// asks the model only about the rest, and its card is back.
class KilledAtFortySecondsTest : public UnfinishedRecordingTest, public ::testing::WithParamInterface<ObservationScope::CaptureMode> {
protected:
    void SetUp() override
    {
        UnfinishedRecordingTest::SetUp();
        launch();
        ObservationScope scope = state->observationScope();
        scope.captureMode = GetParam();
        state->setObservationScope(scope);
        quit();
    }
};

TEST_P(KilledAtFortySecondsTest, ComesBackWithItsFramesAnalysesAndCard)
{
    const bool screenshots = GetParam() == ObservationScope::CaptureMode::includeScreenshots;
    constexpr qint64 killedAt = 40;
    const QDateTime started = clock.now();
    test::expectKilledIn([&] {
        launch();
        state->startRecording(false);
        if (!test::spinUntil([&] { return state->recording().isRecording(); }, 10s))
            ::_exit(1);
        // What the recording held a few seconds before the kill must all be on disk after it.
        if (!test::driveWhenIdle(clock, [&] { return clock.now() >= started.addSecs(killedAt - 6); }))
            ::_exit(2);
        const FrameAnalysisBuffer& analyses = state->analysis().frameAnalyses();
        QFile facts(QDir(home.path()).filePath(QStringLiteral("facts")));
        if (!facts.open(QIODevice::WriteOnly)
            || facts.write(QByteArray::number(state->recording().frameCount()) + ' '
                           + QByteArray::number(analyses.trimmedCount() + analyses.frames().size())) <= 0)
            ::_exit(3);
        facts.close();
        if (!test::driveWhenIdle(clock, [&] { return clock.now() >= started.addSecs(killedAt); }))
            ::_exit(4);
        test::killNow();
    });
    QFile factsFile(QDir(home.path()).filePath(QStringLiteral("facts")));
    ASSERT_TRUE(factsFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> facts = factsFile.readAll().split(' ');
    ASSERT_EQ(facts.size(), 2);
    const qint64 framesBefore = facts[0].toLongLong();
    const qint64 analysesBefore = facts[1].toLongLong();
    ASSERT_GE(framesBefore, 3);
    ASSERT_GE(analysesBefore, 3);

    test::isolateApplication(home.path());
    const QString id = onlyRecording();
    ASSERT_FALSE(id.isEmpty()) << "the child left one recording";
    const QString folder = QDir(VeskConfig::capturesDirectory()).filePath(id);
    // What the folder holds before the next start reads it.
    const QList<CaptureFrame> onDisk = FramesManifest::readFileRepairingEnd(folder).value_or(QList<CaptureFrame>());
    const QList<FrameAnalysis> analysed =
        FrameAnalysesSidecar::loadFile(QDir(folder).filePath(FrameAnalysesSidecar::fileName)).value_or(QList<FrameAnalysis>());
    EXPECT_GE(onDisk.size(), framesBefore) << "the manifest lacks only the last seconds";
    for (const CaptureFrame& frame : onDisk) {
        EXPECT_EQ(frame.accessibility.windowTitle, QStringLiteral("Quarterly plan")) << frame.frameIndex;
        EXPECT_EQ(frame.screenshotPath.isEmpty(), !screenshots) << frame.frameIndex;
    }
    EXPECT_GE(analysed.size(), analysesBefore) << "the frame analyses lack only the last seconds";

    server.clearRequests();
    launch();
    ASSERT_EQ(listed(id).size(), 1);
    EXPECT_GE(listed(id).first().frameCount, onDisk.size());
    ASSERT_TRUE(test::driveWhenIdle(clock, [&] { return idle() && listed(id).value(0).hasAnalysis; }));
    EXPECT_EQ(pendingCopies(), 1) << "its card is back";
    const std::optional<SessionAnalysis> analysis = SessionAnalysisFiles(VeskConfig::analysisDirectory()).readAnalysis(id);
    ASSERT_TRUE(analysis);
    EXPECT_TRUE(analysis->aiCompleted) << analysis->aiFailureMessage.value_or(QString()).toStdString();
    EXPECT_EQ(analysis->frameAnalyses.size(), listed(id).first().frameCount);
    const QList<RecordedRequest> asked = server.requests();
    // One request a frame (a streamed one the scripted model cannot stream is sent again whole).
    const qsizetype frameRequests = std::count_if(asked.cbegin(), asked.cend(), [](const RecordedRequest& request) {
        return request.body.contains(test::kFrameRequestMarker) && !request.body.contains("\"stream\":true");
    });
    const qsizetype recorded = listed(id).first().frameCount;
    EXPECT_LE(frameRequests, recorded - analysed.size()) << "the frames the live analysis read are not read again";
}

INSTANTIATE_TEST_SUITE_P(CaptureModes, KilledAtFortySecondsTest,
                         ::testing::Values(ObservationScope::CaptureMode::textOnly,
                                           ObservationScope::CaptureMode::includeScreenshots),
                         [](const auto& info) {
                             return info.param == ObservationScope::CaptureMode::textOnly ? "TextOnly" : "WithScreenshots";
                         });

// What the folder of captures holds besides: a recording already listed keeps its entry as it is,
// a folder not named like a recording is no recording, and a link named like one (it may lead
// anywhere) is left alone: nothing is listed or written where it leads.
TEST_F(UnfinishedRecordingTest, OnlyFoldersOfUnlistedRecordingsAreClosed)
{
    launch();
    const QString captures = VeskConfig::capturesDirectory();
    RecordingSession kept;
    kept.sessionId = QStringLiteral("2026-01-05_10-00-00");
    kept.startTime = QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC);
    kept.endTime = kept.startTime.addSecs(600);
    kept.frameCount = 40;
    kept.directory = QDir(captures).filePath(kept.sessionId);
    kept.hasAnalysis = true;
    state->sessions().setSessions({kept});
    ASSERT_TRUE(state->sessions().saveSessions());
    quit();
    for (const QString& name : {kept.sessionId, QStringLiteral("2026-01-06_09-00-00"), QStringLiteral("2026-01-04_09-00-00"),
                                QStringLiteral("exports"), QStringLiteral("2026-01-07_09-00-00.old")})
        ASSERT_TRUE(QDir().mkpath(QDir(captures).filePath(name)));
    const QString elsewhere = QDir(home.path()).filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(QDir(elsewhere).filePath(QStringLiteral("screenshots"))));
    {
        QFile screenshot(QDir(elsewhere).filePath(QStringLiteral("screenshots/frame_000000.jpg")));
        ASSERT_TRUE(screenshot.open(QIODevice::WriteOnly));
        screenshot.write("jpeg");
    }
    ASSERT_TRUE(QFile::link(elsewhere, QDir(captures).filePath(QStringLiteral("2026-01-08_09-00-00"))));

    launch();
    QStringList ids;
    for (const RecordingSession& s : state->sessions().sessions())
        ids << s.sessionId;
    EXPECT_EQ(ids, (QStringList{QStringLiteral("2026-01-06_09-00-00"), kept.sessionId, QStringLiteral("2026-01-04_09-00-00")}))
        << "newest first";
    EXPECT_EQ(listed(kept.sessionId).value(0), kept);
    // Nothing kept: nothing to analyse.
    EXPECT_TRUE(listed(QStringLiteral("2026-01-06_09-00-00")).value(0).hasAnalysis);
    EXPECT_EQ(listed(QStringLiteral("2026-01-06_09-00-00")).value(0).frameCount, 0);
    EXPECT_FALSE(QFile::exists(QDir(elsewhere).filePath(FramesManifest::fileName()))) << "nothing written through the link";
}

} // namespace
} // namespace vesk
