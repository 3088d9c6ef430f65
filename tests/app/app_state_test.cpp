// The application state over the fake desktop: the account rule of the recording start (skipped
// in a build without an account service), the stop road's start-up policy, the observation
// scope that is saved only when it changes, and the run store behind the notifications.

#include "app/app_dispatch.h"
#include "app/recognition_history_feeder.h"
#include "app/app_state.h"
#include "core/base/exclusive_file_lock.h"
#include "core/base/log.h"
#include "core/capture/recording_manager.h"
#include "core/cloud/cloud_sync_store.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "core/analysis/analysis_manager.h"
#include "core/engine/conversation_engine.h"
#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_execution_store.h"
#include "core/gateway/model_gateway_session.h"
#include "core/episodes/software_knowledge_query.h"
#include "core/episodes/software_knowledge_store.h"
#include "core/episodes/task_episode_loop.h"
#include "core/gateway/http_exchange.h"
#include "core/goals/focus_goal_store.h"
#include "core/oplog/history_search_index.h"
#include "core/recovery/agent_execution_recovery_coordinator.h"
#include "core/relationships/relationship_memory_store.h"
#include "core/organizer/task_history_organizer.h"
#include "core/organizer/history_organizer_batch.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "support/analysis_test_support.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThreadPool>

namespace vesk {
namespace {

using namespace std::chrono_literals;

class AppStateTest : public ::testing::Test {
protected:
    // A data folder of its own, and a build with or without an account service.
    // `secrets`: the keyring, the fake's when null; `furnish` runs on the isolated configuration
    // before the state is made.
    void makeState(std::optional<QString> cloudApiUrl, std::optional<QUrl> cloudEndpoint = std::nullopt,
                   std::unique_ptr<SecretStore> secrets = nullptr, const std::function<void()>& furnish = {})
    {
        test::isolateApplication(home.path(), cloudApiUrl);
        if (furnish)
            furnish();
        test::FakePlatform fakes;
        if (secrets)
            fakes.services.secretStore = std::move(secrets);
        windows = fakes.windowSystem;
        workspace = fakes.workspace;
        notices = fakes.notifications;
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.clock = &clock;
        options.cloudEndpoint = std::move(cloudEndpoint);
        // Deleted recordings go to a trash of the test's own.
        options.moveToTrash = [this](const QString& path, QString*) {
            trashed.append(path);
            return QDir().mkpath(home.filePath(QStringLiteral("Trash")))
                && QDir().rename(path, home.filePath(QStringLiteral("Trash/") + QFileInfo(path).fileName()));
        };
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
    test::FakeWorkspace* workspace = nullptr;
    test::FakeLocalNotifications* notices = nullptr;
    QStringList trashed;
    std::unique_ptr<AppState> state;
};

// No keyring: every call fails.
class NoKeyring final : public SecretStore {
public:
    SecretLookup read(const QString&, const QString&) override
    {
        return SecretLookup{SecretLookup::Status::failed, {}, QStringLiteral("no keyring")};
    }
    bool write(const QString&, const QString&, const QByteArray&, QString*) override { return false; }
    bool remove(const QString&, const QString&, QString*) override { return false; }
};

// A key an earlier version left in plain text, with no keyring to take it: the window says so,
// and the settings file no longer holds it.
TEST_F(AppStateTest, APlainTextKeyWithoutAKeyringIsShownThenDeleted)
{
    makeState(std::nullopt, std::nullopt, std::make_unique<NoKeyring>(), [] {
        VeskConfig::preferences().setString(QStringLiteral("vesk_api_key"), QStringLiteral("sk-legacy"));
    });
    EXPECT_EQ(state->settings().apiKey(), QStringLiteral("sk-legacy"));
    EXPECT_TRUE(state->analysis().analysisToastIsError());
    ASSERT_TRUE(state->analysis().analysisToast().has_value());
    EXPECT_TRUE(state->analysis().analysisToast()->contains(QStringLiteral("明文")));
    EXPECT_FALSE(state->settings().preferences().contains(QStringLiteral("vesk_api_key")));
    // The toast can be replaced (the history's back-fill writes its progress there) before the
    // user reads it; the settings keep the notice for the rest of the run.
    const QString notice = *state->analysis().analysisToast();
    state->analysis().setAnalysisToast(std::nullopt);
    EXPECT_EQ(state->settings().discardedSecretsNotice(), notice);
}

TEST_F(AppStateTest, AnUnknownRunHasNoRetry)
{
    makeState(std::nullopt);
    // Without a retried run there is no successor, and an unknown run retries nothing.
    EXPECT_EQ(state->retrySuccessor(QStringLiteral("none")), std::nullopt);
    EXPECT_EQ(test::runTask(state->retry(QStringLiteral("none"))), std::nullopt);
}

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
        if (c.signedIn) {
            CloudSession session;
            session.accessToken = QStringLiteral("a");
            session.refreshToken = QStringLiteral("r");
            session.expiresAt = clock.now().addDays(1);
            session.userID = QStringLiteral("u");
            ASSERT_TRUE(test::runTask(state->cloudSync().installSession(session, state->cloudSync().sessionGeneration())));
        }
        EXPECT_EQ(state->needsSignIn(), !c.records);
        ASSERT_TRUE(startAndSettle());
        EXPECT_EQ(state->recording().isRecording(), c.records);
        TearDown();
        state.reset();
    }
}

// The account store uploads the state's own software knowledge (fed by every analysed frame) and
// the chat's relationship graph.
TEST_F(AppStateTest, CloudSyncSendsTheSoftwareKnowledgeAndTheRelationshipGraph)
{
    http::setLoopbackHttpAllowedForTesting(true);
    const std::shared_ptr<void> disallow(nullptr, [](void*) { http::setLoopbackHttpAllowedForTesting(false); });
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    const QStringList paths{QStringLiteral("/v1/sync/devices"), QStringLiteral("/v1/sync/software_profiles"),
                            QStringLiteral("/v1/sync/software_capability_observations"), QStringLiteral("/v1/sync/people"),
                            QStringLiteral("/v1/sync/projects"), QStringLiteral("/v1/sync/person_project_relationships"),
                            QStringLiteral("/v1/sync/task_episodes"), QStringLiteral("/v1/sync/agent_executions")};
    for (const QString& path : paths)
        server.setRoute("POST", path, ScriptedReply::json(200, QByteArray("{}")));
    makeState(std::nullopt, QUrl(server.baseUrl().toString() + QStringLiteral("/")));
    CloudSyncStore& cloud = state->cloudSync();
    // The knowledge store is opened for a signed-in user with the sync on (its folder tells).
    const auto opened = [] {
        return QFileInfo::exists(QDir(VeskConfig::appDataDirectory()).filePath(QStringLiteral("software-knowledge")));
    };
    state->startBackgroundImports();
    EXPECT_FALSE(opened());
    CloudSession session;
    session.accessToken = QStringLiteral("a");
    session.refreshToken = QStringLiteral("r");
    session.expiresAt = clock.now().addDays(1);
    session.userID = QStringLiteral("u");
    ASSERT_TRUE(test::runTask(cloud.installSession(session, cloud.sessionGeneration())));
    EXPECT_FALSE(opened());
    cloud.setSyncEnabled(true);
    EXPECT_TRUE(opened());
    SoftwareKnowledgeStore* knowledge = &state->softwareKnowledge();

    PersonRecord person;
    person.id = QStringLiteral("person-1");
    person.name = QStringLiteral("李雷");
    person.createdAt = clock.now();
    person.updatedAt = clock.now();
    ASSERT_TRUE(state->relationshipMemory().upsert(person).ok());

    ASSERT_TRUE(test::spinUntil([&] { return knowledge->isLoaded(); }));
    FrameAnalysis frame;
    frame.frameIndex = 3;
    frame.appName = QStringLiteral("Feishu");
    frame.windowTitle = QStringLiteral("周报");
    frame.timestamp = clock.now();
    frame.analysis.taskName = QStringLiteral("写周报");
    frame.analysis.currentStep = QStringLiteral("整理进展");
    frame.analysis.confidence = 80;
    state->analysis().onFrameAnalysisGenerated(QStringLiteral("session-1"), frame);
    EXPECT_EQ(knowledge->observationCount(), 1);
    EXPECT_EQ(cloud.pendingCount(), 1);

    test::runTask(cloud.syncNow());
    EXPECT_EQ(cloud.status().kind, CloudSyncStore::Status::Case::signedIn) << cloud.status().text.toStdString();
    EXPECT_EQ(cloud.pendingCount(), 0);
    QMap<QString, QByteArray> bodies;
    for (const RecordedRequest& request : server.requests())
        bodies[request.path] += request.body;
    EXPECT_TRUE(bodies.value(QStringLiteral("/v1/sync/software_capability_observations")).contains("Feishu"));
    EXPECT_TRUE(bodies.value(QStringLiteral("/v1/sync/people")).contains(QStringLiteral("李雷").toUtf8()));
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

// A recording stopped on a full disk cannot join the stored list of recordings: the window says so
// (the next start would not show it), and the list on disk keeps the recordings it had.
TEST_F(AppStateTest, ARecordingTheListCannotStoreIsShownAsNotSaved)
{
    makeState(std::nullopt);
    state->settings().setAutoAnalyze(false);
    ASSERT_TRUE(startAndSettle());
    state->stopRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return state->pendingStops() == 0; }));
    const QString list = QDir(VeskConfig::appDataDirectory()).filePath(QStringLiteral("sessions.json"));
    QFile before(list);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray kept = before.readAll();
    before.close();
    EXPECT_FALSE(state->analysis().analysisToastIsError());

    clock.advance(5s);
    ASSERT_TRUE(startAndSettle());
    {
        const test::ScopedFileSizeLimit diskFull(kept.size());
        state->stopRecording(false);
        ASSERT_TRUE(test::spinUntil([&] { return state->pendingStops() == 0; }));
    }
    EXPECT_EQ(state->sessions().sessions().size(), 2) << "the recording stays listed for this run";
    ASSERT_TRUE(state->analysis().analysisToastIsError());
    EXPECT_TRUE(state->analysis().analysisToast().value_or(QString()).startsWith(QStringLiteral("录制列表没有保存：")))
        << state->analysis().analysisToast().value_or(QString()).toStdString();
    QFile after(list);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), kept);
    after.close();

    // Deleting it on a full disk says that the list still names it.
    const RecordingSession first = state->sessions().sessions().last();
    QStringList problems;
    {
        const test::ScopedFileSizeLimit diskFull(0);
        problems = state->deleteSession(first);
    }
    ASSERT_EQ(problems.size(), 1) << problems.join(u'\n').toStdString();
    EXPECT_TRUE(problems.first().startsWith(QStringLiteral("录制列表没有保存："))) << problems.first().toStdString();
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

// The picker lists each application with a window once: only one the desktop offers to start (not a
// helper or a program without a desktop entry), not Vesk itself, not a process without an
// identifier; the ones used in recordings come first, then by name whatever the case; the scope's
// selection ticks them.
TEST_F(AppStateTest, ObservedApplicationsComeFromTheRunningWindows)
{
    makeState(std::nullopt);
    const auto app = [](qint64 pid, const char* name, const char* id, bool regular = true) {
        return ApplicationInfo{pid, QString::fromUtf8(name), QString::fromUtf8(id), QString(), regular};
    };
    workspace->running = {app(11, "zeta", "org.zeta"),
                          app(12, "Alpha", "org.alpha"),
                          app(13, "Alpha second window", "org.alpha"),
                          app(14, "Files", "com.apple.finder"),
                          app(16, "update helper", "org.helper", false),
                          app(15, "no id", ""),
                          app(QCoreApplication::applicationPid(), "this process", "x11_tests"),
                          app(17, "Vesk", "com.tandrel.vesk"),
                          app(18, "beta", "org.beta"),
                          app(19, "Used", "org.used")};
    state->sessions().updateAppUsageFromCounts({{QStringLiteral("Used"), 3}});
    ObservationScope scope = state->observationScope();
    scope.selectedBundleIDs = {QStringLiteral("org.beta"), QStringLiteral("gone.app")};
    state->setObservationScope(scope);

    const QList<ObservedAppOption> options = state->availableObservedApps();
    QStringList ids;
    for (const ObservedAppOption& option : options)
        ids.append(option.bundleID);
    EXPECT_EQ(ids, (QStringList{"org.used", "org.alpha", "org.beta", "com.apple.finder", "org.zeta"}));
    ASSERT_EQ(options.size(), 5);
    EXPECT_TRUE(options[0].activeLast7Days);
    EXPECT_FALSE(options[1].activeLast7Days);
    EXPECT_EQ(options[1].name, QStringLiteral("Alpha"));
    EXPECT_TRUE(options[2].selected);
    EXPECT_FALSE(options[4].selected);
}

// The session being recorded cannot be deleted and says why; any other can, and goes. Selecting a
// session makes it the store's selection.
TEST_F(AppStateTest, SessionsAreSelectedAndDeletedUnlessBeingRecorded)
{
    makeState(std::nullopt);
    state->settings().setAutoAnalyze(false);
    ASSERT_TRUE(startAndSettle());
    const RecordingSession first = *state->recording().currentSession();
    state->stopRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return state->pendingStops() == 0; }));
    clock.advance(5s);
    ASSERT_TRUE(startAndSettle());
    const RecordingSession current = *state->recording().currentSession();
    ASSERT_NE(current.sessionId, first.sessionId);

    EXPECT_FALSE(state->canDeleteSession(current));
    EXPECT_EQ(state->sessionDeletionBlockReason(current), QStringLiteral("录制中，暂不可删除"));
    EXPECT_EQ(state->deleteSession(current), QStringList{QStringLiteral("录制中，暂不可删除")});
    EXPECT_TRUE(state->canDeleteSession(first));
    EXPECT_EQ(state->sessionDeletionBlockReason(first), std::nullopt);

    state->sessions().setSelectedSessionId(std::nullopt);
    state->selectSession(first);
    EXPECT_EQ(state->sessions().selectedSessionId(), first.sessionId);

    EXPECT_EQ(state->deleteSession(first), QStringList());
    EXPECT_TRUE(state->sessions().sessions().isEmpty());
    EXPECT_TRUE(std::any_of(trashed.cbegin(), trashed.cend(),
                            [&](const QString& path) { return path.endsWith(first.sessionId); }))
        << trashed.join(u' ').toStdString();
}

// What the store saves reaches the history search at once; what is stored reaches the task memory
// at the next start.
TEST_F(AppStateTest, StoredHistoryReachesTheSearchAndTheTaskMemory)
{
    makeState(std::nullopt);
    ASSERT_NE(state->historyIndex(), nullptr);
    state->settings().setAutoAnalyze(false);
    ASSERT_TRUE(startAndSettle());
    const QString id = state->recording().currentSession()->sessionId;
    // A frame, so that the recording waits for its analysis (one without any is done at its stop).
    ASSERT_TRUE(test::spinUntil([&] { return state->recording().frameCount() >= 1; }));
    state->stopRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return state->pendingStops() == 0; }));

    SessionAnalysis analysis;
    analysis.sessionId = id;
    analysis.frameAnalyses = {test::frameAnalysisAt(0, 1)};
    analysis.totalFrames = 1;
    analysis.analyzedAt = test::secondsAfterEpoch(60);
    analysis.aiCompleted = true;
    PendingAction card;
    card.id = QStringLiteral("card-1");
    card.title = QStringLiteral("给王敏回邮件");
    analysis.pendingActions = QList<PendingAction>{card};
    ASSERT_TRUE(state->sessions().saveAnalysis(analysis));
    state->waitForBackgroundImports();
    EXPECT_EQ(state->historyIndex()->indexedRecognitionSessions(), QSet<QString>{id});
    EXPECT_FALSE(state->taskEpisodes().episode(card.id).has_value());

    state.reset();
    makeState(std::nullopt);
    state->waitForBackgroundImports();
    const std::optional<TaskEpisode> episode = state->taskEpisodes().episode(card.id);
    ASSERT_TRUE(episode.has_value());
    EXPECT_EQ(episode->initialProposal.title, card.title);
}

// What a start imported into the task memory the next start does not hand it again: with the data
// unchanged it imports nothing; a recording analysed since is imported then.
TEST_F(AppStateTest, TheNextStartImportsOnlyWhatChangedSinceTheLastImport)
{
    const auto analysed = [](const QString& id, const QString& cardID) {
        SessionAnalysis analysis;
        analysis.sessionId = id;
        analysis.frameAnalyses = {test::frameAnalysisAt(0, 1)};
        analysis.totalFrames = 1;
        analysis.analyzedAt = test::secondsAfterEpoch(60);
        analysis.aiCompleted = true;
        PendingAction card;
        card.id = cardID;
        card.title = QStringLiteral("给王敏回邮件 ") + cardID;
        analysis.pendingActions = QList<PendingAction>{card};
        return analysis;
    };
    const auto record = [&](const QString& cardID) {
        ASSERT_TRUE(startAndSettle());
        const QString id = state->recording().currentSession()->sessionId;
        ASSERT_TRUE(test::spinUntil([&] { return state->recording().frameCount() >= 1; }));
        state->stopRecording(false);
        ASSERT_TRUE(test::spinUntil([&] { return state->pendingStops() == 0; }));
        ASSERT_TRUE(state->sessions().saveAnalysis(analysed(id, cardID)));
    };
    makeState(std::nullopt);
    state->settings().setAutoAnalyze(false);
    record(QStringLiteral("card-1"));
    state->waitForBackgroundImports();
    state.reset();

    makeState(std::nullopt);
    state->waitForBackgroundImports();
    ASSERT_TRUE(state->taskEpisodes().episode(QStringLiteral("card-1")).has_value());
    state.reset();

    {
        LogCapture log;
        makeState(std::nullopt);
        state->waitForBackgroundImports();
        EXPECT_TRUE(log.contains(QStringLiteral("[TaskMemory] history import: new=0 updated=0 skipped=0 unchanged=")))
            << log.lines().join(u'\n').toStdString();
    }
    clock.advance(std::chrono::minutes(5));
    record(QStringLiteral("card-2"));
    state.reset();

    LogCapture log;
    makeState(std::nullopt);
    state->waitForBackgroundImports();
    EXPECT_TRUE(state->taskEpisodes().episode(QStringLiteral("card-2")).has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("[TaskMemory] history import: new=1 updated=0 skipped=0 unchanged=")))
        << log.lines().join(u'\n').toStdString();
}

// A deleted recording's recognised text leaves the history search at once, and a write of it
// queued before the deletion does not bring it back.
TEST_F(AppStateTest, ADeletedRecordingLeavesTheHistorySearch)
{
    makeState(std::nullopt);
    ASSERT_NE(state->historyIndex(), nullptr);
    state->settings().setAutoAnalyze(false);
    ASSERT_TRUE(startAndSettle());
    const RecordingSession recorded = *state->recording().currentSession();
    state->stopRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return state->pendingStops() == 0; }));

    SessionAnalysis analysis;
    analysis.sessionId = recorded.sessionId;
    analysis.frameAnalyses = {test::frameAnalysisAt(0, 1)};
    analysis.frameAnalyses[0].analysis.taskName = QStringLiteral("整理季度预算表");
    analysis.totalFrames = 1;
    analysis.analyzedAt = test::secondsAfterEpoch(60);
    analysis.aiCompleted = true;
    const auto search = [&] {
        HistorySearchRequest request;
        request.query = QStringLiteral("季度预算");
        request.sources = {HistorySource::recognition};
        return state->historyIndex()->search(request).hits;
    };
    ASSERT_TRUE(state->sessions().saveAnalysis(analysis));
    state->waitForBackgroundImports();
    ASSERT_FALSE(search().isEmpty());

    ASSERT_TRUE(state->sessions().saveAnalysis(analysis)); // its index write may still be queued
    const RecordingSession stored = state->sessions().sessions().constFirst();
    EXPECT_EQ(state->deleteSession(stored), QStringList());
    EXPECT_TRUE(search().isEmpty()) << "gone at once";
    RecognitionHistoryFeeder::waitForPendingWrites();
    EXPECT_TRUE(search().isEmpty()) << "the earlier write did not bring it back";
    EXPECT_TRUE(state->historyIndex()->indexedRecognitionSessions().isEmpty());
}

// A suggestion and a model's plan item that tell a person about a project the relationships keep
// private are gone after a restart: the item from the plan, the suggestion from the waiting ones.
TEST_F(AppStateTest, ABoundaryBreakingSuggestionIsWithdrawnAtTheNextStart)
{
    makeState(std::nullopt);
    state->settings().setAutoAnalyze(false);
    ASSERT_TRUE(startAndSettle());
    state->stopRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return state->pendingStops() == 0; }));

    RelationshipMemoryStore& graph = state->relationshipMemory();
    PersonRecord person;
    person.id = QStringLiteral("p-zhang");
    person.name = QStringLiteral("张三");
    person.createdAt = person.updatedAt = clock.now();
    ASSERT_TRUE(graph.upsert(person).ok());
    ProjectRecord project;
    project.id = QStringLiteral("secret");
    project.name = QStringLiteral("北极星计划");
    project.visibility = InformationVisibility::privateOnly;
    project.createdAt = project.updatedAt = clock.now();
    ASSERT_TRUE(graph.upsert(project).ok());

    const auto planItem = [&](const char* id, TimelineItemSource source) {
        TimelineItem item;
        item.id = QString::fromLatin1(id);
        item.title = QStringLiteral("把北极星计划的进展发给张三");
        item.scheduledDate = clock.now().addSecs(3600);
        item.source = source;
        item.createdAt = clock.now();
        state->timeline().upsertStoredItem(item, TaskHistoryRecord::Location::scheduled);
    };
    planItem("model-item", TimelineItemSource::aiInferred);
    planItem("typed-item", TimelineItemSource::userInput);
    const auto suggestion = [](const char* id, const QString& title) {
        PendingAction action;
        action.id = QString::fromLatin1(id);
        action.title = title;
        return action;
    };
    state->sessions().setCurrentPendingActions({suggestion("unsafe", QStringLiteral("把北极星计划的方案发给张三")),
                                                suggestion("harmless", QStringLiteral("整理周报"))});
    state->sessions().persistCurrentAnalysis();
    state->timeline().flushWrites();
    ASSERT_TRUE(state->timeline().storedItem(QStringLiteral("model-item")));

    state.reset();
    LogCapture log;
    makeState(std::nullopt);
    EXPECT_FALSE(state->timeline().storedItem(QStringLiteral("model-item"))) << "withdrawn from the plan";
    EXPECT_TRUE(state->timeline().storedItem(QStringLiteral("typed-item"))) << "what the user typed stays";
    QHash<QString, ActionStatus> statuses;
    for (const PendingAction& action : state->sessions().currentPendingActions())
        statuses.insert(action.id, action.status);
    EXPECT_EQ(statuses.value(QStringLiteral("unsafe")), ActionStatus::skipped);
    EXPECT_EQ(statuses.value(QStringLiteral("harmless")), ActionStatus::pending);
    EXPECT_TRUE(log.contains(QStringLiteral("[Vesk][RELATIONSHIP] 已让 1 条冲突建议退出当前视图")));
    QStringList kinds;
    for (const RelationshipInvalidation& invalidation : state->relationshipMemory().invalidations())
        kinds.append(invalidation.recordKind);
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("pendingAction"), QStringLiteral("timeline")}));
}

// The task memory follows this run's suggestions and plan items as they happen: a new suggestion
// is proposed, its plan item confirms it, and deleting the item deletes the episode.
TEST_F(AppStateTest, TaskMemoryFollowsSuggestionsAndPlanItemsAsTheyHappen)
{
    makeState(std::nullopt);
    PendingAction suggestion;
    suggestion.id = QStringLiteral("s-review");
    suggestion.title = QStringLiteral("审阅合同草案");
    suggestion.detail = QStringLiteral("法务发来的第二版");
    suggestion.actionType = ActionType::documentation;
    suggestion.priority = 1;
    suggestion.recipientName = QStringLiteral("李雷");
    PendingAction plain;
    plain.id = QStringLiteral("s-plain");
    plain.title = QStringLiteral("整理桌面");
    ASSERT_TRUE(state->analysis().onTaskSuggestionsGenerated);
    state->analysis().onTaskSuggestionsGenerated(QStringLiteral("rec-1"), QStringLiteral("签下合同"), QStringLiteral("在看合同"),
                                                 {QStringLiteral("WPS")}, {suggestion, plain});

    const std::optional<TaskEpisode> proposed = state->taskEpisodes().episode(suggestion.id);
    ASSERT_TRUE(proposed) << "proposed at once";
    EXPECT_EQ(proposed->initialProposal.category, QStringLiteral("review"));
    EXPECT_EQ(proposed->initialProposal.priority, 1);
    EXPECT_EQ(proposed->sourceReferences, QStringList{QStringLiteral("session:rec-1")});
    EXPECT_EQ(proposed->context.people, QStringList{QStringLiteral("李雷")});
    EXPECT_EQ(proposed->context.goalClues, QStringList{QStringLiteral("签下合同")});
    EXPECT_EQ(proposed->context.applications, QStringList{QStringLiteral("WPS")});
    EXPECT_FALSE(proposed->confirmedTask);
    EXPECT_TRUE(state->taskEpisodes().episode(plain.id));

    TimelineStore::SuggestedItemInput input;
    input.id = suggestion.id;
    input.title = QStringLiteral("审阅合同草案（第二版）");
    input.category = TimelineCategory::review;
    input.priority = TaskPriority::low;
    input.targetDate = clock.now();
    ASSERT_EQ(state->timeline().addSuggestedItems({input}).constFirst().kind,
              TimelineStore::SuggestedItemOutcome::Kind::created);
    const std::optional<TaskEpisode> confirmed = state->taskEpisodes().episode(suggestion.id);
    ASSERT_TRUE(confirmed && confirmed->confirmedTask) << "confirmed at once";
    EXPECT_EQ(confirmed->confirmedTask->title, input.title);
    EXPECT_EQ(confirmed->confirmedTask->priority, 3);
    EXPECT_EQ(confirmed->confirmedTask->category, QStringLiteral("review"));
    EXPECT_TRUE(confirmed->confirmedTask->scheduledAt);

    ASSERT_TRUE(state->timeline().softDeleteItem(suggestion.id));
    EXPECT_FALSE(state->taskEpisodes().episode(suggestion.id)) << "the deleted item's episode goes with it";
    EXPECT_TRUE(state->taskEpisodes().episode(plain.id));
}

// Without an account the software knowledge still learns from the stored recordings once a
// breakdown or a hand-off of a task asks for it, so these get what was seen in the applications
// they need; an idle start does not open it (it holds every observation in memory).
TEST_F(AppStateTest, SoftwareKnowledgeLearnsWithoutAnAccount)
{
    makeState(std::nullopt);
    SessionAnalysis analysis;
    analysis.sessionId = QStringLiteral("2024-01-01_09-00-00");
    FrameAnalysis frame = test::frameAnalysisAt(0, 1);
    frame.appName = QStringLiteral("Feishu");
    frame.analysis.taskName = QStringLiteral("写周报");
    frame.analysis.confidence = 80;
    analysis.frameAnalyses = {frame};
    analysis.totalFrames = 1;
    analysis.analyzedAt = test::secondsAfterEpoch(60);
    ASSERT_TRUE(state->sessions().saveAnalysis(analysis));

    state->waitForBackgroundImports();
    const QString folder = QDir(VeskConfig::appDataDirectory()).filePath(QStringLiteral("software-knowledge"));
    EXPECT_FALSE(QFileInfo::exists(folder)) << "not opened by an idle start";

    SoftwareKnowledgeStore& knowledge = state->softwareKnowledge();
    ASSERT_TRUE(test::spinUntil([&] { return knowledge.isLoaded(); }));
    const std::optional<QString> context = SoftwareKnowledgeQuery::context(knowledge.profiles(), QStringLiteral("周报"), 3200);
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->contains(QStringLiteral("软件：Feishu"))) << context->toStdString();
}

// The chat's picture of the work holds the drafts of its open conversations, not of archived ones.
TEST_F(AppStateTest, TheWorkContextHoldsTheConversationDrafts)
{
    makeState(std::nullopt);
    ConversationEngine& chat = state->conversations();
    const auto draftIn = [&](const QString& title) {
        const QUuid session = chat.sessionStore().startNewSession(QString()).id;
        ConversationDraftTask draft;
        draft.id = QUuid::createUuid();
        draft.title = title;
        draft.detail = QString();
        chat.taskBoard().addDrafts({draft}, session);
        return session;
    };
    draftIn(QStringLiteral("给客户回电话"));
    chat.sessionStore().archiveSession(draftIn(QStringLiteral("归档里的草案")));

    const WorkContextSnapshot snapshot = state->workContextSnapshot(clock.now(), QTimeZone::utc());
    QStringList titles;
    for (const WorkContextItem& item : snapshot.sessionDrafts)
        titles.append(item.title);
    EXPECT_EQ(titles, QStringList{QStringLiteral("给客户回电话")});
    ASSERT_EQ(snapshot.sessionDrafts.size(), 1);
    EXPECT_FALSE(snapshot.sessionDrafts.constFirst().detail) << "an empty detail is left out";
}

// The focus goals belong to the state: written through it, read back by the next launch.
TEST_F(AppStateTest, FocusGoalsLiveWithTheState)
{
    makeState(std::nullopt);
    const QString id = state->focusGoals().addFocusGoal(QStringLiteral("整理产品路线"), QString());
    state.reset();
    makeState(std::nullopt);
    ASSERT_EQ(state->focusGoals().activeFocusGoals().size(), 1);
    EXPECT_EQ(state->focusGoals().activeFocusGoals().first().id, id);
}

// The tools' view is looked for where the options say, and goes stale when an application starts.
TEST_F(AppStateTest, AgentToolsAreFoundWhereTheOptionsSay)
{
    test::isolateApplication(home.path());
    test::TempDir tools;
    AgentDiscoveryService::Environment environment;
    environment.homeFolder = tools.filePath("home");
    environment.configFolder = tools.filePath("home/.config");
    environment.userApplicationFolder = tools.filePath("apps");
    environment.procFolder = tools.filePath("proc");
    ASSERT_TRUE(QDir().mkpath(environment.userApplicationFolder));
    QFile entry(environment.userApplicationFolder + QStringLiteral("/codepilot.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=CodePilot\nExec=codepilot\n");
    entry.close();
    test::FakePlatform fakes;
    workspace = fakes.workspace;
    workspace->setApplicationFolders({environment.userApplicationFolder});
    AppState::Options options;
    options.platform = std::move(fakes.services);
    options.clock = &clock;
    options.agentToolEnvironment = environment;
    state = std::make_unique<AppState>(std::move(options));

    AgentDiscoveryService& discovery = state->agentDiscovery();
    discovery.refresh();
    EXPECT_EQ(discovery.installedTargets(), QList<AgentTarget>{AgentTarget::codePilot});
    EXPECT_FALSE(discovery.snapshots()[AgentTarget::codePilot].gaps.isEmpty());
    // The tool's store appears: unchanged installations keep the view until an application starts.
    ASSERT_TRUE(QDir().mkpath(environment.homeFolder + QStringLiteral("/.codepilot")));
    QFile store(environment.homeFolder + QStringLiteral("/.codepilot/codepilot.db"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.close();
    const QStringList before = discovery.snapshots()[AgentTarget::codePilot].gaps;
    discovery.refresh();
    EXPECT_EQ(discovery.snapshots()[AgentTarget::codePilot].gaps, before);
    emit workspace->applicationLaunched(ApplicationInfo{});
    discovery.refresh();
    EXPECT_NE(discovery.snapshots()[AgentTarget::codePilot].gaps, before);
}

// A run an earlier launch left waiting for the user's yes is cancelled at the next start; when its
// file cannot take the change, the window says so in its language (the run still reads as
// waiting), and a later start cancels it.
TEST_F(AppStateTest, AWaitingRunTheStartCannotCancelIsShown)
{
    makeState(std::nullopt);
    const QString runID = QStringLiteral("AAAAAAAA-0000-4000-8000-0000000000C3");
    AgentExecutionPackageInput input;
    input.taskID = QStringLiteral("task-3");
    input.runID = runID;
    input.title = QStringLiteral("写周报");
    state->agentExecutions().create(input.taskID, runID, AgentTarget::qoder, std::nullopt, std::nullopt,
                                    AgentExecutionPackageBuilder::build(input, clock.now()), clock.now());
    const QString file = QDir(VeskConfig::appDataDirectory())
                             .filePath(AgentExecutionStore::folderName + QLatin1Char('/') + runID + QStringLiteral(".json"));
    const qint64 size = QFileInfo(file).size();
    ASSERT_GT(size, 0);
    const auto restart = [&](bool fileFull) {
        state.reset();
        if (!fileFull)
            return makeState(std::nullopt);
        const test::ScopedFileSizeLimit full{rlim_t(size)};
        makeState(std::nullopt);
    };
    const auto toast = [&] { return state->analysis().analysisToast().value_or(QString()); };

    restart(true);
    EXPECT_EQ(state->agentExecutions().run(runID)->status(), AgentExecutionStatus::awaitingConfirmation);
    EXPECT_TRUE(state->analysis().analysisToastIsError());
    EXPECT_TRUE(toast().startsWith(QStringLiteral("上次退出时留下的 1 个待确认执行没能取消："))) << toast().toStdString();

    VeskLanguage::setCurrent(VeskLanguage::en);
    restart(true);
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    EXPECT_TRUE(toast().startsWith(QStringLiteral("1 run an earlier launch left waiting for confirmation could not be cancelled: ")))
        << toast().toStdString();
    EXPECT_FALSE(toast().contains(QRegularExpression(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}]"))))
        << toast().toStdString();

    restart(false);
    EXPECT_EQ(state->agentExecutions().run(runID)->status(), AgentExecutionStatus::cancelled);
    EXPECT_FALSE(state->analysis().analysisToastIsError()) << toast().toStdString();
}

// Runs left open at the last quit are read again at launch, once, and watched.
TEST_F(AppStateTest, LaunchPassReadsRunsLeftOpen)
{
    makeState(std::nullopt);
    const QString runID = QStringLiteral("AAAAAAAA-0000-4000-8000-0000000000B2");
    AgentExecutionPackageInput input;  // no run id: a dispatch from before the receipt marker
    input.taskID = QStringLiteral("task-2");
    input.title = QStringLiteral("写周报");
    AgentExecutionStore& runs = state->agentExecutions();
    runs.create(input.taskID, runID, AgentTarget::qoder, std::nullopt, std::nullopt,
                AgentExecutionPackageBuilder::build(input, clock.now()), clock.now());
    for (const auto status : {AgentExecutionStatus::openingTool, AgentExecutionStatus::delivered, AgentExecutionStatus::running})
        runs.transition(runID, status, AgentExecutionEvidenceSource::adapter, {}, {}, {}, clock.now());

    state.reset();
    makeState(std::nullopt);
    const QString note = QStringLiteral("旧派发记录缺少回执标记，请粘贴结果补收");
    const auto notes = [&] {
        QStringList found;
        const auto run = state->agentExecutions().run(runID);
        for (const AgentExecutionEvent& event : run->events()) {
            if (event.note)
                found.append(*event.note);
        }
        return found;
    };
    ASSERT_TRUE(test::spinUntil([&] { return notes().contains(note); }));
    EXPECT_TRUE(test::spinUntil([&] { return state->agentRecovery().isMonitoring(runID); }));
    EXPECT_EQ(notes().count(note), 1);
}

TEST_F(AppStateTest, AHistoryCleanUpCutShortIsRolledBackAtTheNextStartOnce)
{
    makeState(std::nullopt);
    SessionStore& sessions = state->sessions();
    TimelineStore& plan = state->timeline();
    const auto planItem = [&](const char* id, int day) {
        TimelineItem item;
        item.id = QString::fromLatin1(id);
        item.title = QStringLiteral("整理 Q3 预算评审材料");
        item.detail = QStringLiteral("Q3 预算评审需要的材料");
        item.scheduledDate = clock.now().addDays(day).addSecs(3600);
        item.status = TimelineItemStatus::done;
        item.source = TimelineItemSource::aiInferred;
        item.createdAt = clock.now().addDays(day - 10);
        plan.upsertStoredItem(item, TaskHistoryRecord::Location::scheduled);
    };
    planItem("p1", 0);
    planItem("p2", 1);
    PendingAction copy;
    copy.id = QStringLiteral("w1");
    copy.title = QStringLiteral("整理Q3预算评审材料！");
    copy.detail = QStringLiteral("Q3 预算评审需要的材料");
    copy.status = ActionStatus::done;
    sessions.setCurrentPendingActions({copy});
    sessions.persistCurrentAnalysis();

    // A batch cut short after its first steps: prepared, plan item out, inbox file replaced.
    const ConfirmedHistoryWorkstream workstream{QStringLiteral("workstream:q3"), QStringLiteral("Q3"),
                                                {{QStringLiteral("p1"), TaskHistoryRelation::same},
                                                 {QStringLiteral("p2"), TaskHistoryRelation::same},
                                                 {QStringLiteral("w1"), TaskHistoryRelation::same}}};
    const auto planned =
        TaskHistoryOrganizer::planWorkstream(workstream, sessions.historyRecords(workstream.memberIDs()), clock.now());
    QList<PendingActionsSnapshotItem> inbox = SessionStore::snapshotItems(sessions.currentPendingActions());
    QList<TaskMergeRecord> mappings;
    const auto outcome = TaskHistoryOrganizer::applyWorkstream(planned, inbox, mappings, QStringLiteral("CUT-SHORT"), clock.now());
    ASSERT_TRUE(outcome.batch) << outcome.blockedReason.value_or(QString()).toStdString();
    ASSERT_FALSE(outcome.batch->placedRecords().isEmpty());
    ASSERT_TRUE(sessions.historyOrganizerArchive()->prepare(*outcome.batch));
    ASSERT_TRUE(plan.removeHistoryOrganizerItems(outcome.batch->placedRecords()));
    sessions.inboxPersistence().save(inbox);
    const QString absorbed = outcome.batch->placedRecords().constFirst().id;

    state.reset();
    makeState(std::nullopt);
    EXPECT_EQ(state->sessions().backfillNoticeText(), QStringLiteral("上次历史整理未完成，已恢复原记录与日程"));
    EXPECT_TRUE(state->timeline().storedItem(absorbed)) << "the plan item is back";
    ASSERT_EQ(state->sessions().currentPendingActions().size(), 1);
    EXPECT_EQ(state->sessions().currentPendingActions().constFirst().id, QStringLiteral("w1"));
    EXPECT_TRUE(state->sessions().historyOrganizerArchive()->batch(QStringLiteral("CUT-SHORT"))->undoneAt);
    const QString archivePath = state->sessions().historyOrganizerArchive()->storePath();
    const auto bytes = [&] {
        QFile file(archivePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray repaired = bytes();

    state.reset();
    makeState(std::nullopt);
    EXPECT_FALSE(state->sessions().backfillNotice()) << "a second start changes nothing";
    EXPECT_EQ(bytes(), repaired);
    EXPECT_TRUE(state->timeline().storedItem(absorbed));
}

} // namespace
} // namespace vesk
