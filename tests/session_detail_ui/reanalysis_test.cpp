// The detail sheet over the application with a loopback model as the user's provider: a recording
// made by the application (fake desktop, settable clock) analysed again from the report, when the
// model answers, when it rejects the key and when it is gone; each failure shows in the sheet.

#include "app/app_state.h"
#include "core/analysis/analysis_manager.h"
#include "core/config/settings_store.h"
#include "core/sessions/session_store.h"
#include "support/analysis_test_support.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/scripted_analysis_model.h"
#include "support/test_helpers.h"
#include "ui/kit/navigation_router.h"
#include "ui/session_detail/session_detail_model.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;

class ReanalysisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        test::scriptAnalysisModel(server);
        test::isolateApplication(home.path());
        test::FakePlatform fakes;
        fakes.windowSystem->frontmost = ApplicationInfo{4242, QStringLiteral("Notes"), QStringLiteral("notes"), {}};
        fakes.windowSystem->title = QStringLiteral("Quarterly plan");
        fakes.screenGrabber->image = QImage(QSize(320, 200), QImage::Format_RGB32);
        fakes.screenGrabber->image.fill(Qt::darkCyan);
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.clock = &clock;
        options.modelEndpoint = server.url(test::kChatPath);
        state = std::make_unique<AppState>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();
        state->settings().setApiKey(QStringLiteral("sk-test"));
        state->settings().setSmartCapture(false);
        state->settings().setCaptureInterval(1);

        SessionDetailModel::Dependencies d;
        d.sessions = &state->sessions();
        d.analysis = &state->analysis();
        d.router = &router;
        d.timeline = &state->timeline();
        d.clock = &clock;
        model = std::make_unique<SessionDetailModel>(std::move(d));
        QObject::connect(&state->analysis(), &AnalysisManager::statusChanged, [this] {
            if (const auto toast = state->analysis().analysisToast(); toast && !toasts.contains(*toast))
                toasts.append(*toast);
            ran = ran || state->analysis().isAnalyzing();
        });
    }

    void TearDown() override
    {
        model.reset();
        test::endApplication(state, state.get(), clock);
    }

    bool idle() const
    {
        return state->pendingStops() == 0 && !state->analysis().isAnalyzing() && !state->analysis().pipelineRunning();
    }

    // A recording of a few frames made and analysed by the application, shown in the sheet.
    RecordingSession recordAndOpen()
    {
        state->startRecording(false);
        EXPECT_TRUE(test::spinUntil([&] { return !state->isStartingRecording(); }, 10s));
        const QString id = state->recording().currentSession()->sessionId;
        EXPECT_TRUE(test::driveWhenIdle(clock, [&] { return state->recording().frameCount() >= 3; }));
        state->stopRecording(true);
        EXPECT_TRUE(test::driveWhenIdle(clock, [&] { return idle() && state->sessions().selectedSession(); }));
        const auto session = state->sessions().selectedSession();
        EXPECT_EQ(session->sessionId, id);
        state->selectSession(*session);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        return *session;
    }

    // Analyses the shown recording again from the report; returns once the run has ended or was
    // refused with a toast.
    void reanalyse()
    {
        toasts.clear();
        ran = false;
        model->analyze();
        EXPECT_TRUE(test::driveWhenIdle(clock, [&] { return idle() && (ran || !toasts.isEmpty()); }));
        QCoreApplication::processEvents(); // the report's coalesced rebuild
    }

    ScriptedHttpServer server;
    test::TempDir home;
    ManualClock clock{test::secondsAfterEpoch(0)};
    std::unique_ptr<AppState> state;
    NavigationRouter router;
    std::unique_ptr<SessionDetailModel> model;
    QStringList toasts;
    bool ran = false;
};

TEST_F(ReanalysisTest, ReanalysisFromTheReportSucceedsAndEveryFailureShows)
{
    const RecordingSession session = recordAndOpen();
    ASSERT_TRUE(model->hasReportData());
    ASSERT_NE(model->report(), nullptr);

    reanalyse();
    // The model answers: the report is the new analysis, with nothing to warn about.
    EXPECT_FALSE(model->hasFailure());
    EXPECT_TRUE(model->hasReportData());
    EXPECT_TRUE(model->report()->aiFailureMessage().isEmpty());
    EXPECT_FALSE(model->report()->timelineRows().isEmpty());

    // The key is rejected: the sheet says so (banner), the engine's toast too.
    server.setRoute("POST", test::kChatPath, ScriptedReply::json(401, QByteArray(R"({"error":{"message":"bad key"}})")));
    reanalyse();
    EXPECT_TRUE(model->hasFailure());
    EXPECT_FALSE(model->failureMessage().isEmpty());
    EXPECT_FALSE(model->report()->aiFailureMessage().isEmpty()) << "the report says the analysis fell back";

    // A new key, and the model is gone: the failure shows again.
    state->settings().setApiKey(QStringLiteral("sk-new"));
    server.stop();
    reanalyse();
    EXPECT_TRUE(model->hasFailure());
    EXPECT_FALSE(model->failureMessage().isEmpty());
    EXPECT_FALSE(model->report()->aiFailureMessage().isEmpty());

    // The frames manifest is gone: nothing to analyse, and the toast says why.
    ASSERT_TRUE(QFile::remove(QDir(session.directory).filePath(QStringLiteral("frames.json"))));
    reanalyse();
    ASSERT_FALSE(toasts.isEmpty());
    EXPECT_TRUE(state->analysis().analysisToastIsError());
}

} // namespace
} // namespace vesk
