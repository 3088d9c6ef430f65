// The application state over the fake desktop: the account rule of the recording start (skipped
// in a build without an account service), the stop road's start-up policy, the observation
// scope that is saved only when it changes, and the run store behind the notifications.

#include "app/app_state.h"
#include "core/base/exclusive_file_lock.h"
#include "core/capture/recording_manager.h"
#include "core/config/settings_store.h"
#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_execution_store.h"
#include "core/gateway/model_gateway_session.h"
#include "core/sessions/session_store.h"
#include "support/analysis_test_support.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"

#include <QSignalSpy>
#include <QThreadPool>

namespace vesk {
namespace {

using namespace std::chrono_literals;

class AppStateTest : public ::testing::Test {
protected:
    // A data folder of its own, and a build with or without an account service.
    void makeState(std::optional<QString> cloudApiUrl)
    {
        test::isolateApplication(home.path(), cloudApiUrl);
        test::FakePlatform fakes;
        windows = fakes.windowSystem;
        notices = fakes.notifications;
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.clock = &clock;
        state = std::make_unique<AppState>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();
    }

    void TearDown() override { test::endApplication(state, state.get(), clock); }

    bool startAndSettle()
    {
        state->startRecording(false);
        return test::spinUntil([&] { return !state->isStartingRecording(); }, 10s);
    }

    test::TempDir home;
    ManualClock clock{test::secondsAfterEpoch(0)};
    test::FakeWindowSystem* windows = nullptr;
    test::FakeLocalNotifications* notices = nullptr;
    std::unique_ptr<AppState> state;
};

TEST_F(AppStateTest, AccountRuleOfTheRecordingStart)
{
    struct Case {
        const char* name;
        std::optional<QString> cloudApiUrl;
        bool signedIn;
        bool records;
    };
    const Case cases[] = {
        {"no account service: records without an account", std::nullopt, false, true},
        {"blank account service counts as none", QStringLiteral("  "), false, true},
        {"account service, signed out: refused", QStringLiteral("https://cloud.example/"), false, false},
        {"account service, signed in: records", QStringLiteral("https://cloud.example/"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeState(c.cloudApiUrl);
        if (c.signedIn)
            state->gateway()->setAccount(QStringLiteral("a"), QStringLiteral("r"), clock.now().addDays(1), std::nullopt,
                                         false);
        EXPECT_EQ(state->needsSignIn(), !c.records);
        ASSERT_TRUE(startAndSettle());
        EXPECT_EQ(state->recording().isRecording(), c.records);
        TearDown();
        state.reset();
    }
}

TEST_F(AppStateTest, SecondStartWhileTheFirstAwaitsItsProbeIsRefused)
{
    makeState(std::nullopt);
    QSignalSpy starting(state.get(), &AppState::isStartingRecordingChanged);
    state->startRecording(false);
    state->startRecording(false);
    EXPECT_TRUE(state->isStartingRecording());
    ASSERT_TRUE(test::spinUntil([&] { return !state->isStartingRecording(); }, 10s));
    EXPECT_TRUE(state->recording().isRecording());
    EXPECT_EQ(starting.count(), 2);  // on, then off: one start
}

TEST_F(AppStateTest, StopWithNothingRecordingChangesOnlyTheStartupPolicyAfterOnboarding)
{
    makeState(std::nullopt);
    state->stopRecording(true);
    EXPECT_FALSE(state->recordingStartupPolicy().wasStopped);  // onboarding not complete
    state->settings().setHasCompletedOnboarding(true);
    state->stopRecording(true);
    EXPECT_TRUE(state->recordingStartupPolicy().wasStopped);
    EXPECT_TRUE(state->sessions().sessions().isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(VeskConfig::appDataDirectory()).filePath(QStringLiteral("sessions.json"))));
    // No automatic start after the user stopped in this launch.
    test::runTask(state->autoStartIfNeeded());
    EXPECT_FALSE(state->isStartingRecording());
    EXPECT_FALSE(state->recording().isRecording());
}

TEST_F(AppStateTest, StoppingARecordingSavesAndSelectsItsSession)
{
    makeState(std::nullopt);
    state->settings().setAutoAnalyze(false);
    ASSERT_TRUE(startAndSettle());
    ASSERT_TRUE(state->recording().isRecording());
    const QString id = state->recording().currentSession()->sessionId;
    state->stopRecording(false);
    EXPECT_FALSE(state->recording().isRecording());
    ASSERT_TRUE(test::spinUntil([&] { return state->pendingStops() == 0; }));
    ASSERT_EQ(state->sessions().sessions().size(), 1);
    EXPECT_EQ(state->sessions().sessions().first().sessionId, id);
    EXPECT_TRUE(state->sessions().sessions().first().endTime.has_value());
    EXPECT_EQ(state->sessions().selectedSessionId(), id);
    EXPECT_TRUE(QFile::exists(QDir(VeskConfig::appDataDirectory()).filePath(QStringLiteral("sessions.json"))));
}

TEST_F(AppStateTest, ObservationScopeIsSavedOnlyWhenItChanges)
{
    makeState(std::nullopt);
    QSignalSpy changed(state.get(), &AppState::observationScopeChanged);
    ObservationScope scope = state->observationScope();
    state->setObservationScope(scope);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(VeskConfig::preferences().stringValue(ObservationScope::coverageKey).has_value());

    scope.coverage = ObservationScope::Coverage::selectedApps;
    scope.selectedBundleIDs = {QStringLiteral("b"), QStringLiteral("a")};
    state->setObservationScope(scope);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(ObservationScope::read(VeskConfig::preferences()), scope);
    scope.selectedBundleIDs = {QStringLiteral("a"), QStringLiteral("b")};  // the same set
    state->setObservationScope(scope);
    EXPECT_EQ(changed.count(), 1);
}

// The run store lives in the data folder: a run that fails is announced, notification buttons act
// on the runs it knows and fall back to the executions page for the others, the inbox's history
// asks it for a task's runs, and the next launch finds the run again.
TEST_F(AppStateTest, RunStoreAnswersTheNotificationsAndAnnouncesSettledRuns)
{
    makeState(std::nullopt);
    const QString runID = QStringLiteral("AAAAAAAA-0000-4000-8000-0000000000A1");
    AgentExecutionPackageInput input;
    input.taskID = QStringLiteral("task-1");
    input.title = QStringLiteral("整理周报");
    AgentExecutionStore& runs = state->agentExecutions();
    runs.create(input.taskID, runID, AgentTarget::qoder, std::nullopt, std::nullopt,
                AgentExecutionPackageBuilder::build(input, clock.now()), clock.now());
    runs.transition(runID, AgentExecutionStatus::openingTool, AgentExecutionEvidenceSource::adapter, {}, {}, {},
                    clock.now());
    EXPECT_TRUE(notices->posted.isEmpty());  // not settled yet
    runs.transition(runID, AgentExecutionStatus::failed, AgentExecutionEvidenceSource::adapter, {}, {}, {},
                    clock.now());
    ASSERT_EQ(notices->posted.size(), 1);
    EXPECT_EQ(notices->posted.first().userInfo.value(QStringLiteral("runId")).toString(), runID);

    QSignalSpy pages(state.get(), &AppState::pageRequested);
    for (const char* action : {"vesk.exec.retry", "vesk.exec.undo"}) {
        notices->respond(QStringLiteral("n"), QString::fromLatin1(action),
                         {{QStringLiteral("runId"), QStringLiteral("gone")}});
    }
    EXPECT_TRUE(test::spinUntil([&] { return pages.count() == 2; }));  // responses are carried out later
    EXPECT_FALSE(state->pendingFocusRunID().has_value());
    // Without the execution controls a retry makes no new run: the retried run itself is focused.
    notices->respond(QStringLiteral("n"), QStringLiteral("vesk.exec.retry"), {{QStringLiteral("runId"), runID}});
    EXPECT_TRUE(test::spinUntil([&] { return state->pendingFocusRunID() == runID; }));
    EXPECT_FALSE(notices->removed.isEmpty());

    ASSERT_TRUE(state->sessions().executionRunIDsForTask);
    EXPECT_EQ(state->sessions().executionRunIDsForTask(input.taskID), QStringList{runID});

    state.reset();
    makeState(std::nullopt);
    EXPECT_TRUE(state->hasRun(runID));
    EXPECT_FALSE(state->hasRun(QStringLiteral("gone")));
}

// One process owns the data folder. A state started on a folder that another holder has claimed
// refuses before any store exists, touching nothing in it; the state holds the folder for its life.
TEST_F(AppStateTest, AHeldDataFolderIsNeitherReadNorWritten)
{
    test::isolateApplication(home.path());
    const QString data = VeskConfig::appDataDirectory();
    ASSERT_TRUE(QDir().mkpath(data));
    const QString lockPath = QDir(data).filePath(AppState::dataFolderLockName);
    {
        const ExclusiveFileLock::Attempt other = ExclusiveFileLock::tryTake(lockPath);
        ASSERT_TRUE(other.lock);
        test::FakePlatform fakes;
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.clock = &clock;
        try {
            AppState second(std::move(options));
            ADD_FAILURE() << "a second state was built on a held data folder";
        } catch (const DataFolderInUseError& error) {
            EXPECT_EQ(error.folder, data);
            EXPECT_TRUE(error.userMessage().contains(data));
        }
        EXPECT_EQ(QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{AppState::dataFolderLockName});
    }

    makeState(std::nullopt);
    EXPECT_TRUE(ExclusiveFileLock::tryTake(lockPath).heldElsewhere);
    state.reset();
    EXPECT_TRUE(ExclusiveFileLock::tryTake(lockPath).lock);
}

} // namespace
} // namespace vesk
