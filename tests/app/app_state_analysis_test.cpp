// The application state with a loopback model as the user's provider, over the fake desktop and the
// settable clock: short recordings analysed live from start to stop. One suggestion that reaches
// the inbox from several recordings folds into one card within the de-duplication's retry
// interval, without a restart. A recording of which the model read no frame stays unanalysed and
// says why, and is analysed once the model answers again (at the next launch, or with a new key);
// a recording started after the key was rejected says so too. The user's observation scope governs
// what is captured, kept and sent from the next frame on, and the user's goal anchors the model.

#include "app/app_state.h"
#include "core/analysis/analysis_manager.h"
#include "core/capture/recording_manager.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/dispatch/work_item_action_coordinator.h"
#include "core/engine/conversation_engine.h"
#include "core/episodes/knowledge_base_store.h"
#include "core/goals/focus_goal_store.h"
#include "core/gateway/api_key_resolver.h"
#include "core/identity/task_merge_ledger.h"
#include "core/inbox/pending_inbox_persistence.h"
#include "core/insights/session_analysis_reader.h"
#include "core/config/vesk_language.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "support/analysis_test_support.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/scripted_analysis_model.h"

#include <QCoro/QCoroTask>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

namespace vesk {
namespace {

using namespace std::chrono_literals;

const QString& kTitle = test::kScriptedSuggestionTitle;

class AppStateAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        test::scriptAnalysisModel(server, [this] { return sourceTask; });
        launch();
        state->settings().setApiKey(QStringLiteral("sk-test"));
        state->settings().setSmartCapture(false);
        state->settings().setCaptureInterval(1);
    }

    void TearDown() override
    {
        test::endApplication(state, state.get(), clock);
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
    }

    // A launch of the application on the data folder of this test.
    void launch()
    {
        test::isolateApplication(home.path());
        test::FakePlatform fakes;
        windows = fakes.windowSystem;
        accessibility = fakes.accessibility;
        fakes.windowSystem->frontmost = notes;
        windowSystem = fakes.windowSystem;
        fakes.windowSystem->title = QStringLiteral("Quarterly plan");
        fakes.windowSystem->windowList = {WindowInfo{1, notes.pid, notes.name, QStringLiteral("Quarterly plan"), {0, 0, 300, 200}},
                                          WindowInfo{2, browser.pid, browser.name, QStringLiteral("Bank statement"), {0, 0, 300, 200}}};
        grabber = fakes.screenGrabber;
        audio = fakes.audioRecorder;
        fakes.screenGrabber->image = QImage(QSize(320, 200), QImage::Format_RGB32);
        fakes.screenGrabber->image.fill(Qt::darkCyan);
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.platform->secretStore = std::make_unique<test::LaunchKeyring>(keyring);
        options.clock = &clock;
        options.modelEndpoint = server.url(test::kChatPath);
        state = std::make_unique<AppState>(std::move(options));
        QThreadPool::globalInstance()->waitForDone(); // the permission probe of the construction
    }

    void relaunch()
    {
        const QString key = state->settings().apiKey();
        test::endApplication(state, state.get(), clock);
        launch();
        ASSERT_EQ(state->settings().apiKey(), key);
    }

    void answerWith(int status)
    {
        server.setRoute("POST", test::kChatPath, ScriptedReply::json(status, QByteArray(R"({"error":{"message":"x"}})")));
    }

    template <class Done>
    bool drive(Done done)
    {
        return test::driveWhenIdle(clock, done);
    }

    // Lets `span` of quiet time pass, a second at a time.
    void pass(std::chrono::seconds span)
    {
        // A second at a time, each once the application has done what the last one brought.
        const QDateTime until = clock.now().addSecs(span.count());
        ASSERT_TRUE(test::driveWhenIdle(clock, [&] { return clock.now() >= until; }, 1s));
    }

    bool idle() const
    {
        return state->pendingStops() == 0 && !state->analysis().isAnalyzing() && !state->analysis().pipelineRunning();
    }

    // A recording of a few frames, stopped with analysis; returns its id once its analysis (live,
    // or queued after the stop) has ended.
    QString record()
    {
        state->startRecording(false);
        EXPECT_TRUE(test::spinUntil([&] { return !state->isStartingRecording(); }, 10s));
        EXPECT_TRUE(state->recording().isRecording());
        if (!state->recording().isRecording())
            return {};
        const QString id = state->recording().currentSession()->sessionId;
        EXPECT_TRUE(drive([&] { return state->recording().frameCount() >= 3; }));
        state->stopRecording(true);
        EXPECT_TRUE(drive([&] { return idle() && session(id); }));
        return id;
    }

    std::optional<RecordingSession> session(const QString& id) const
    {
        for (const RecordingSession& s : state->sessions().sessions()) {
            if (s.sessionId == id)
                return s;
        }
        return std::nullopt;
    }

    std::optional<SessionAnalysis> storedAnalysis(const QString& id) const
    {
        return SessionAnalysisFiles(VeskConfig::analysisDirectory()).readAnalysis(id);
    }

    // The scripted card as the user counts it: pending in the inbox (the badge), and in its file.
    qsizetype pendingCopies() const
    {
        const QList<PendingAction> active = state->sessions().activePendingSuggestions();
        return std::count_if(active.cbegin(), active.cend(), [](const PendingAction& a) { return a.title == kTitle; });
    }
    qsizetype storedCopies() const
    {
        const QList<PendingActionsSnapshotItem> items =
            state->sessions().inboxPersistence().load().value_or(QList<PendingActionsSnapshotItem>());
        return std::count_if(items.cbegin(), items.cend(), [](const PendingActionsSnapshotItem& item) {
            return item.title == kTitle && item.status == QStringLiteral("pending");
        });
    }

    // The frontmost application of the desktop, which the test switches.
    void bringForward(const ApplicationInfo& app) { windows->frontmost = app; }

    void setScope(ObservationScope::Coverage coverage, QSet<QString> selected, ObservationScope::CaptureMode mode)
    {
        ObservationScope scope = state->observationScope();
        scope.coverage = coverage;
        scope.selectedBundleIDs = std::move(selected);
        scope.captureMode = mode;
        state->setObservationScope(scope);
    }

    // The JPEG files of a recording's folder.
    static QStringList images(const RecordingSession& recording)
    {
        QStringList found;
        QDirIterator it(recording.directory, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    // The frame requests the model received.
    QList<QByteArray> frameRequests() const
    {
        QList<QByteArray> bodies;
        for (const RecordedRequest& request : server.requests()) {
            if (request.body.contains(test::kFrameRequestMarker))
                bodies << request.body;
        }
        return bodies;
    }

    const ApplicationInfo notes{4242, QStringLiteral("Notes"), QStringLiteral("notes"), {}};
    const ApplicationInfo browser{5151, QStringLiteral("Chromium"), QStringLiteral("chromium"), {}};
    test::FakeWindowSystem* windows = nullptr;
    test::FakeAccessibility* accessibility = nullptr;
    test::TempDir home;
    InMemorySecretStore keyring;
    ManualClock clock{test::secondsAfterEpoch(0)};
    ScriptedHttpServer server;
    QString sourceTask = test::kScriptedFrameTask;
    std::unique_ptr<AppState> state;
    test::FakeWindowSystem* windowSystem = nullptr;
    test::FakeScreenGrabber* grabber = nullptr;
    test::FakeAudioRecorder* audio = nullptr;
};

// A fresh install: the launch's de-duplication pass finds an empty inbox. Four short recordings
// within ten minutes each bring the same card, its source task named a little differently each
// time, so the reconciler leaves the fold to the de-duplication pass; the copies are one card
// well before fifteen minutes after the launch, in memory and in the file, and the ledger maps the
// absorbed copies to the one kept.
TEST_F(AppStateAnalysisTest, OneCardFromFourRecordingsFoldsWithinTheRetryIntervalWithoutARestart)
{
    const QDateTime launched = clock.now();
    const QStringList sources = {QStringLiteral("整理会议笔记"), QStringLiteral("会议纪要整理"),
                                 QStringLiteral("写会议纪要"), QStringLiteral("纪要跟进")};
    for (qsizetype i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].toStdString());
        sourceTask = sources[i];
        pass(std::chrono::seconds(clock.now().secsTo(launched.addSecs(60 + 120 * i))));
        ASSERT_FALSE(record().isEmpty());
        EXPECT_EQ(pendingCopies(), i + 1) << "the reconciler leaves the fold to the de-duplication pass";
    }
    ASSERT_LT(clock.now(), launched.addSecs(600));

    pass(std::chrono::seconds(clock.now().secsTo(launched.addSecs(15 * 60))));
    EXPECT_EQ(pendingCopies(), 1);
    EXPECT_EQ(storedCopies(), 1);
    QString kept;
    for (const PendingAction& action : state->sessions().activePendingSuggestions()) {
        if (action.title == kTitle)
            kept = action.id;
    }
    int merged = 0;
    for (const TaskMergeRecord& record : TaskMergeLedger::shared()->records())
        merged += record.primaryID == kept ? 1 : 0;
    EXPECT_EQ(merged, 3);
}

// The default scope keeps no image: a recording in it writes no JPEG, and the model reads its
// frames from the window's text alone.
TEST_F(AppStateAnalysisTest, TextOnlyKeepsNoImageAndSendsNone)
{
    ASSERT_EQ(state->observationScope().captureMode, ObservationScope::CaptureMode::textOnly);
    const QString id = record();
    ASSERT_TRUE(session(id));
    EXPECT_TRUE(session(id)->hasAnalysis);
    EXPECT_EQ(images(*session(id)), QStringList());
    const QList<QByteArray> frames = frameRequests();
    ASSERT_FALSE(frames.isEmpty()) << "the frames still reach the model as text";
    for (const QByteArray& body : frames) {
        EXPECT_FALSE(body.contains("image_url"));
        EXPECT_TRUE(body.contains("Notes"));
    }
}

// A frame whose window's text (and image) are ready before the capture awaits them is handed on at
// once, inside the recording's start, before its live analysis began or the recording was parked
// behind an earlier one's: on a loaded machine that is the first frame. Here it is taken there on
// purpose, in a recording analysed at once and in one parked while the first is still analysed.
// Each is analysed with the other frames, once.
TEST_F(AppStateAnalysisTest, AFrameHandedOnBeforeTheLiveAnalysisBeganIsAnalysedOnce)
{
    RecordingManager& recording = state->recording();
    const auto startTakingTheFirstFrameEarly = [&]() -> QString {
        bool takenEarly = false;
        const QMetaObject::Connection early = QObject::connect(&recording, &RecordingManager::isRecordingChanged, [&] {
            if (!recording.isRecording() || takenEarly)
                return;
            recording.captureFrame(CaptureTrigger::initial);
            takenEarly = test::spinUntil([&] { return recording.frameCount() == 1; });
        });
        state->startRecording(false);
        EXPECT_TRUE(test::spinUntil([&] { return !state->isStartingRecording(); }, 10s));
        QObject::disconnect(early);
        EXPECT_TRUE(takenEarly);
        return takenEarly && recording.isRecording() ? recording.currentSession()->sessionId : QString();
    };

    const QString atOnce = startTakingTheFirstFrameEarly();
    ASSERT_FALSE(atOnce.isEmpty());
    ASSERT_TRUE(drive([&] { return recording.frameCount() >= 3; }));
    // Its analysis still runs when the next recording starts: the model's answers are held.
    const auto held = std::make_shared<ReplyGate>();
    server.setRoute("POST", test::kChatPath, [this, held](const RecordedRequest& request) {
        return test::scriptedAnalysisReply(request, [this] { return sourceTask; }).heldBy(held);
    });
    state->stopRecording(true);
    ASSERT_TRUE(test::spinUntil([&] { return state->pendingStops() == 0; }));
    ASSERT_TRUE(state->analysis().isAnalyzing());
    const QString parked = startTakingTheFirstFrameEarly();
    ASSERT_FALSE(parked.isEmpty());
    ASSERT_EQ(state->analysis().analyzingSessionId(), atOnce);
    held->open();
    ASSERT_TRUE(drive([&] { return recording.frameCount() >= 3; }));
    state->stopRecording(true);
    ASSERT_TRUE(drive([&] { return idle() && session(parked) && storedAnalysis(parked); }));

    for (const QString& id : {atOnce, parked}) {
        const std::optional<SessionAnalysis> stored = storedAnalysis(id);
        ASSERT_TRUE(stored) << id.toStdString();
        QList<qint64> analysed;
        for (const FrameAnalysis& frame : stored->frameAnalyses)
            analysed << frame.frameIndex;
        QList<qint64> taken;
        for (qint64 i = 0; i < session(id)->frameCount; ++i)
            taken << i;
        EXPECT_EQ(analysed, taken) << id.toStdString();
    }
}

// Screenshots on, one application left out: none of its frames is taken while it is in front. An
// application switched off in the middle of a recording is left out from the next frame on, and
// switching to text only keeps the images of the frames taken since from disk and from the model.
TEST_F(AppStateAnalysisTest, TheScopeAppliesToTheNextFrameTakenStoredAndSent)
{
    setScope(ObservationScope::Coverage::selectedApps, {notes.bundleIdentifier},
             ObservationScope::CaptureMode::includeScreenshots);
    bringForward(browser);
    state->startRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return !state->isStartingRecording(); }, 10s));
    ASSERT_TRUE(state->recording().isRecording());
    const QString id = state->recording().currentSession()->sessionId;
    pass(5s);
    EXPECT_EQ(state->recording().frameCount(), 0) << "the application left out is not captured";

    bringForward(notes);
    ASSERT_TRUE(drive([&] { return state->recording().frameCount() >= 2; }));
    const qint64 withImages = state->recording().frameCount();
    setScope(ObservationScope::Coverage::selectedApps, {notes.bundleIdentifier},
             ObservationScope::CaptureMode::textOnly);
    ASSERT_TRUE(drive([&] { return state->recording().frameCount() >= withImages + 2; }));

    setScope(ObservationScope::Coverage::selectedApps, {}, ObservationScope::CaptureMode::textOnly);
    const qint64 beforeLeftOut = state->recording().frameCount();
    pass(5s);
    EXPECT_EQ(state->recording().frameCount(), beforeLeftOut) << "switched off while in front: no further frame";

    state->stopRecording(true);
    ASSERT_TRUE(drive([&] { return idle() && session(id); }));
    EXPECT_EQ(images(*session(id)).size(), withImages) << "only the frames taken with screenshots on kept one";
    qsizetype sentImages = 0;
    for (const QByteArray& body : frameRequests()) {
        EXPECT_FALSE(body.contains("Chromium"));
        EXPECT_FALSE(body.contains("Bank statement"));
        sentImages += body.contains("image_url");
    }
    EXPECT_LE(sentImages, withImages);
}

// Accessibility not in effect (no tree to read): the window system still names the window and
// its application, so a frame of the one application the user chose is kept with both and reaches
// the model; it was dropped at the send for want of the application's identifier.
TEST_F(AppStateAnalysisTest, WithoutAccessibilityAFrameOfAChosenApplicationStillReachesTheModel)
{
    accessibility->trusted = false;
    setScope(ObservationScope::Coverage::selectedApps, {notes.bundleIdentifier}, ObservationScope::CaptureMode::textOnly);
    const QString id = record();
    ASSERT_TRUE(session(id));
    const QList<QByteArray> frames = frameRequests();
    ASSERT_FALSE(frames.isEmpty());
    for (const QByteArray& body : frames)
        EXPECT_TRUE(body.contains("Quarterly plan"));
}

// The screen cannot be read: text only needs no picture of it, so that recording starts, says
// what it lacks, and is analysed from the windows' text; with screenshots asked for, the start is
// refused as before.
TEST_F(AppStateAnalysisTest, WithoutTheScreenOnlyATextOnlyRecordingStartsAndSaysWhatIsMissing)
{
    grabber->availability = Availability::no(QStringLiteral("no display"));
    setScope(ObservationScope::Coverage::allApps, {}, ObservationScope::CaptureMode::includeScreenshots);
    state->startRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return !state->isStartingRecording(); }, 10s));
    EXPECT_FALSE(state->recording().isRecording());
    EXPECT_EQ(state->analysis().analysisToast(), AppState::noScreenRecordingToast);

    setScope(ObservationScope::Coverage::allApps, {}, ObservationScope::CaptureMode::textOnly);
    state->startRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return !state->isStartingRecording(); }, 10s));
    ASSERT_TRUE(state->recording().isRecording()) << "a text-only recording was refused for want of the screen";
    EXPECT_TRUE(state->analysis().analysisToast().value_or(QString()).contains(QStringLiteral("只记录窗口的文字")));
    const QString id = state->recording().currentSession()->sessionId;
    ASSERT_TRUE(drive([&] { return state->recording().frameCount() >= 3; }));
    state->stopRecording(true);
    ASSERT_TRUE(drive([&] { return idle() && session(id); }));
    EXPECT_EQ(grabber->captureCount, 0);
    EXPECT_FALSE(frameRequests().isEmpty());
    EXPECT_TRUE(session(id)->hasAnalysis);
}

// What an analysis feeds on and feeds: a note the user keeps in the knowledge folder reaches the
// synthesis of a recording about the same work, and the finished recording is handed to the
// chat's memory review (with a review model in place and a conversation to review it in).
TEST_F(AppStateAnalysisTest, TheKnowledgeBaseReachesTheSynthesisAndTheChatReviewsTheRecording)
{
    const QString marker = QStringLiteral("KB-NOTE-7Q");
    const QString folder = QDir(VeskConfig::appDataDirectory()).filePath(KnowledgeBaseStore::folderName);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile note(QDir(folder).filePath(QStringLiteral("minutes.md")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write(QStringLiteral("整理会议笔记的约定：先写决议，再写待办。%1\n").arg(marker).toUtf8());
    note.close();
    state->startBackgroundImports();
    ASSERT_TRUE(test::spinUntil([&] {
        const QList<KnowledgeDocument>& documents = state->knowledgeBase().documents();
        return std::any_of(documents.cbegin(), documents.cend(),
                           [&](const KnowledgeDocument& d) { return d.text.contains(marker); });
    }, 10s));

    int reviews = 0;
    state->conversations().backgroundMemoryReview().setProvider(
        [&reviews](QList<ConversationModelMessage>, QList<ConversationToolDescriptor>) -> QCoro::Task<ConversationModelReply> {
            ++reviews;
            co_return ConversationModelReply();
        });
    state->conversations().sessionStore().startNewSession(QString());

    const QString id = record();
    ASSERT_FALSE(id.isEmpty());
    qsizetype informed = 0;
    for (const RecordedRequest& request : server.requests())
        informed += !request.body.contains(test::kFrameRequestMarker) && request.body.contains(marker.toUtf8());
    EXPECT_GT(informed, 0) << "no synthesis request carried the user's note";
    EXPECT_TRUE(state->conversations().backgroundMemoryReview().state().reviewedRecognition.contains(id));
    EXPECT_TRUE(drive([&] { return reviews > 0; }));
}

// The goal the user named is the synthesis's anchor, and the sub-goal the model saw finished is
// ticked off.
TEST_F(AppStateAnalysisTest, TheUsersGoalReachesTheModelAndItsFinishedSubGoalIsTickedOff)
{
    const QString goalText = QStringLiteral("Ship the quarterly plan");
    const QString goalID = state->focusGoals().addFocusGoal(goalText, QString());
    const std::optional<QString> subGoalID =
        state->focusGoals().addSubGoal(goalID, QStringLiteral("Send the minutes"), SubGoalOrigin::manual);
    ASSERT_TRUE(subGoalID);
    test::scriptAnalysisModel(server, {}, [&](QJsonObject& answer) {
        answer.insert(QStringLiteral("goalProgress"),
                      QJsonArray{QJsonObject{{QStringLiteral("subGoalId"), *subGoalID},
                                             {QStringLiteral("status"), QStringLiteral("done")},
                                             {QStringLiteral("confidence"), 0.9}}});
    });
    LogCapture log;
    ASSERT_FALSE(record().isEmpty());

    qsizetype anchored = 0;
    for (const RecordedRequest& request : server.requests())
        anchored += !request.body.contains(test::kFrameRequestMarker) && request.body.contains(goalText.toUtf8());
    EXPECT_GT(anchored, 0) << "no synthesis request carried the goal";
    EXPECT_FALSE(log.contains(QStringLiteral("未设置当前目标")));
    const QList<FocusGoal> goals = state->focusGoals().focusGoals();
    ASSERT_EQ(goals.size(), 1);
    ASSERT_EQ(goals[0].subGoals.size(), 1);
    EXPECT_TRUE(goals[0].subGoals[0].isDone);
}

// The model cannot be reached: the recording keeps what the local fallback found and the failure,
// but it is not analysed. At the next launch, with the model answering, it is.
TEST_F(AppStateAnalysisTest, ARecordingTheModelCouldNotReadStaysUnanalysedUntilTheModelAnswers)
{
    answerWith(503);
    const QString id = record();
    ASSERT_TRUE(session(id));
    EXPECT_FALSE(session(id)->hasAnalysis);
    const std::optional<SessionAnalysis> failed = storedAnalysis(id);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->aiCompleted, false);
    ASSERT_TRUE(failed->aiFailureMessage);
    ASSERT_TRUE(state->analysis().analysisFailure());
    EXPECT_EQ(*failed->aiFailureMessage, state->analysis().analysisFailure()->userMessage());

    test::scriptAnalysisModel(server);
    relaunch();
    EXPECT_FALSE(session(id)->hasAnalysis) << "the file alone does not make it analysed";
    ASSERT_TRUE(drive([&] { return idle() && session(id) && session(id)->hasAnalysis; }));
    const std::optional<SessionAnalysis> analysed = storedAnalysis(id);
    ASSERT_TRUE(analysed);
    EXPECT_EQ(analysed->aiCompleted, true);
    EXPECT_FALSE(analysed->aiFailureMessage);
}

// The provider rejects the key: that recording stays unanalysed, and the next one, which cannot
// be analysed at all, says why where the analysis state is shown. A new key, or trying the same
// key again, clears it (the toast too), and both recordings are analysed.
class AppStateRejectedKeyTest : public AppStateAnalysisTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AppStateRejectedKeyTest, ARejectedKeyIsShownForTheNextRecordingUntilTheKeyIsUsableAgain)
{
    const bool newKey = GetParam();
    answerWith(401);
    const QString first = record();
    ASSERT_TRUE(session(first));
    EXPECT_FALSE(session(first)->hasAnalysis);

    const QString second = record();
    ASSERT_TRUE(session(second));
    EXPECT_FALSE(session(second)->hasAnalysis);
    const std::optional<APIFailure> shown = state->analysis().analysisFailure();
    ASSERT_TRUE(shown) << "the rejection is shown";
    EXPECT_EQ(shown->kind().value, APIFailureKind::invalidKey);
    EXPECT_EQ(state->analysis().incrementalStatusText(), shown->userMessage());

    EXPECT_EQ(state->analysis().analysisToast(), shown->userMessage());

    test::scriptAnalysisModel(server);
    if (newKey) {
        state->settings().setApiKey(QStringLiteral("sk-new"));
    } else {
        state->keys().setRejectedUserKey(std::nullopt);
        state->keys().setRejectedUserKeyFailure(std::nullopt);
    }
    EXPECT_FALSE(state->analysis().analysisFailure());
    EXPECT_NE(state->analysis().analysisToast().value_or(QString()), shown->userMessage()) << "the toast of the rejection goes too";
    EXPECT_NE(state->analysis().incrementalStatusText(), shown->userMessage());
    ASSERT_TRUE(drive([&] { return idle() && session(first)->hasAnalysis && session(second)->hasAnalysis; }));
    EXPECT_EQ(storedAnalysis(first)->aiCompleted, true);
    EXPECT_EQ(storedAnalysis(second)->aiCompleted, true);
    EXPECT_FALSE(state->analysis().analysisFailure());
}

INSTANTIATE_TEST_SUITE_P(NewKeyOrRetry, AppStateRejectedKeyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "NewKey" : "SameKeyAgain"; });

// A key that becomes usable while a recording runs starts that recording's live analysis at once,
// not at its stop: a key saved after the wizard started the recording without one, or a rejected
// key the user tries again. The frames taken before reach the model too, and the recording ends
// analysed with every frame read by the model.
class AppStateKeyDuringRecordingTest : public AppStateAnalysisTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AppStateKeyDuringRecordingTest, AUsableKeyStartsTheRunningRecordingsLiveAnalysis)
{
    const bool rejected = GetParam();
    if (rejected)
        answerWith(401);
    else
        state->settings().setApiKey(QString());
    state->startRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return !state->isStartingRecording(); }, 10s));
    ASSERT_TRUE(state->recording().isRecording());
    const QString id = state->recording().currentSession()->sessionId;
    ASSERT_TRUE(drive([&] {
        const std::optional<APIFailure>& failure = state->analysis().analysisFailure();
        return state->recording().frameCount() >= 3 && failure
            && failure->kind().value == (rejected ? APIFailureKind::invalidKey : APIFailureKind::noKey);
    }));

    test::scriptAnalysisModel(server);
    server.clearRequests();
    const qint64 taken = state->recording().frameCount();
    if (rejected)
        state->keys().setRejectedUserKey(std::nullopt);
    else
        state->settings().setApiKey(QStringLiteral("sk-test"));
    // Each frame as the model is asked about it (a streamed request this server does not answer as
    // a stream is followed by its whole request).
    const auto framesAsked = [&] {
        const QList<QByteArray> bodies = frameRequests();
        return std::count_if(bodies.cbegin(), bodies.cend(), [](const QByteArray& body) { return !body.contains(R"("stream":true)"); });
    };
    ASSERT_TRUE(drive([&] { return framesAsked() >= taken; })) << "the frames taken so far were not sent before the stop";
    EXPECT_TRUE(state->recording().isRecording());
    EXPECT_EQ(state->analysis().analyzingSessionId(), id);
    EXPECT_FALSE(state->analysis().analysisFailure());

    state->stopRecording(true);
    ASSERT_TRUE(drive([&] { return idle() && session(id) && session(id)->hasAnalysis; }));
    const std::optional<SessionAnalysis> analysis = storedAnalysis(id);
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->aiCompleted, true);
    EXPECT_EQ(analysis->frameAnalyses.size(), session(id)->frameCount);
    for (const FrameAnalysis& frame : analysis->frameAnalyses)
        EXPECT_EQ(frame.analysis.taskName, test::kScriptedFrameTask) << "frame " << frame.frameIndex;
}

INSTANTIATE_TEST_SUITE_P(SavedOrTriedAgain, AppStateKeyDuringRecordingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "RejectedKeyTriedAgain" : "KeySaved"; });

// The user saves a key during a recording and, before the model has answered, another one (the
// first was mistyped, and the provider refuses it). The recording's frames are sent with the key
// in use, the refusal of a call made with the first key is not held against the second, and the
// recording ends analysed by the model.
TEST_F(AppStateAnalysisTest, AKeyReplacedWhileTheLiveAnalysisStartsIsTheOneItSends)
{
    state->settings().setApiKey(QString());
    state->startRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return !state->isStartingRecording(); }, 10s));
    const QString id = state->recording().currentSession()->sessionId;
    ASSERT_TRUE(drive([&] { return state->recording().frameCount() >= 3 && state->analysis().analysisFailure(); }));

    server.setRoute("POST", test::kChatPath, [this](const RecordedRequest& request) {
        for (const auto& [name, value] : request.headers) {
            if (name.compare("authorization", Qt::CaseInsensitive) == 0 && value == "Bearer sk-mistyped")
                return ScriptedReply::json(401, QByteArray(R"({"error":{"message":"Incorrect API key provided."}})"));
        }
        return test::scriptedAnalysisReply(request, [this] { return sourceTask; }, {}, {});
    });
    server.clearRequests();
    const qint64 taken = state->recording().frameCount();
    state->settings().setApiKey(QStringLiteral("sk-mistyped"));
    state->settings().setApiKey(QStringLiteral("sk-right"));

    const auto framesAskedWith = [&](const QByteArray& key) {
        return std::count_if(server.requests().cbegin(), server.requests().cend(), [&](const RecordedRequest& request) {
            if (!request.body.contains(test::kFrameRequestMarker) || request.body.contains(R"("stream":true)"))
                return false;
            return std::any_of(request.headers.cbegin(), request.headers.cend(), [&](const auto& header) {
                return header.first.compare("authorization", Qt::CaseInsensitive) == 0 && header.second == "Bearer " + key;
            });
        });
    };
    ASSERT_TRUE(drive([&] { return framesAskedWith("sk-right") >= taken; })) << "the frames were not sent with the key in use";
    EXPECT_FALSE(state->keys().rejectedUserKey()) << "a refusal of the mistyped key was held against the right one";
    EXPECT_FALSE(state->analysis().analysisFailure());

    state->stopRecording(true);
    ASSERT_TRUE(drive([&] { return idle() && session(id) && session(id)->hasAnalysis; }));
    const std::optional<SessionAnalysis> analysis = storedAnalysis(id);
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->aiCompleted, true);
    for (const FrameAnalysis& frame : analysis->frameAnalyses)
        EXPECT_EQ(frame.analysis.taskName, test::kScriptedFrameTask) << "frame " << frame.frameIndex;
    EXPECT_FALSE(state->keys().rejectedUserKey());
}

// With English chosen, every model request of the road (each frame, the names, syntheses and
// storylines, a typed task) ends its system prompt with the sentence that asks for English
// answers; with Chinese none carries it.
TEST_F(AppStateAnalysisTest, EveryModelRequestAsksForEnglishWhileEnglishIsChosen)
{
    const QString directive = VeskLanguage(VeskLanguage::en).promptLanguageDirective();
    const auto asksForEnglish = [&](const RecordedRequest& request) {
        const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray();
        const QJsonObject first = messages.isEmpty() ? QJsonObject() : messages.first().toObject();
        return first.value(QStringLiteral("role")).toString() == QLatin1String("system")
               && first.value(QStringLiteral("content")).toString().endsWith(directive);
    };
    for (const VeskLanguage language : {VeskLanguage::en, VeskLanguage::zhHans}) {
        SCOPED_TRACE(language.rawValue().toStdString());
        VeskLanguage::setCurrent(language);
        server.clearRequests();
        ASSERT_FALSE(record().isEmpty());
        QCoro::waitFor(state->timeline().addItemFromText(QStringLiteral("写周报"), std::nullopt));
        const QList<RecordedRequest> requests = server.requests();
        ASSERT_GE(requests.size(), 4);
        bool sawFrame = false;
        for (const RecordedRequest& request : requests) {
            sawFrame = sawFrame || request.body.contains(test::kFrameRequestMarker);
            EXPECT_EQ(asksForEnglish(request), language.isEnglish()) << request.body.left(400).toStdString();
        }
        EXPECT_TRUE(sawFrame);
    }
}

// The model server goes away in the middle of a recording and comes back: the failure it caused
// is shown while it lasts and goes, with its status line, as soon as the model answers again,
// while the recording runs on. The frames the outage left unread are read again once the run
// ends, and the recording ends analysed with every frame read by the model.
TEST_F(AppStateAnalysisTest, AnOutageEndsOnScreenWhenTheModelAnswersAndItsFramesAreReadAgain)
{
    answerWith(503);
    state->startRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return !state->isStartingRecording(); }, 10s));
    ASSERT_TRUE(state->recording().isRecording());
    const QString id = state->recording().currentSession()->sessionId;
    ASSERT_TRUE(drive([&] { return state->analysis().analysisFailure().has_value(); }));
    const QString outage = state->analysis().analysisFailure()->userMessage();

    test::scriptAnalysisModel(server);
    ASSERT_TRUE(drive([&] { return !state->analysis().analysisFailure(); })) << "the banner outlived the outage";
    EXPECT_TRUE(state->recording().isRecording());
    EXPECT_NE(state->analysis().incrementalStatusText(), outage);
    EXPECT_NE(state->analysis().analysisToast().value_or(QString()), outage);

    const int framesBefore = state->recording().frameCount();
    ASSERT_TRUE(drive([&] { return state->recording().frameCount() >= framesBefore + 2; }));
    state->stopRecording(true);
    ASSERT_TRUE(drive([&] {
        const std::optional<SessionAnalysis> analysis = storedAnalysis(id);
        return idle() && session(id) && session(id)->hasAnalysis && analysis && analysis->aiCompleted == true;
    }));
    const std::optional<SessionAnalysis> analysis = storedAnalysis(id);
    ASSERT_TRUE(analysis);
    EXPECT_FALSE(analysis->aiFailureMessage);
    ASSERT_FALSE(analysis->frameAnalyses.isEmpty());
    for (const FrameAnalysis& frame : analysis->frameAnalyses)
        EXPECT_EQ(frame.analysis.taskName, test::kScriptedFrameTask) << "frame " << frame.frameIndex;
    EXPECT_FALSE(state->analysis().analysisFailure());
}

// One frame of a recording meets a server error or a rate limit, the model reads the others. The
// recording waits for the model, which is asked again at once since it answers: the re-run asks
// it about that one frame alone, keeps the answers it gave, and the recording ends analysed with
// every frame read by the model.
class AppStateUnansweredFrameTest : public AppStateAnalysisTest, public ::testing::WithParamInterface<int> {};

TEST_P(AppStateUnansweredFrameTest, ARerunSendsOnlyTheFramesTheModelDidNotAnswer)
{
    int firstRun = 0;
    int rerun = 0;
    const auto analysed = [] {
        return !QDir(VeskConfig::analysisDirectory()).entryList({QStringLiteral("session_*.json")}, QDir::Files).isEmpty();
    };
    // Frames as the model is asked about them: a frame's streamed request, which this server does
    // not answer as a stream, is followed by its whole request.
    server.setRoute("POST", test::kChatPath, [&](const RecordedRequest& request) {
        if (request.body.contains(test::kFrameRequestMarker) && !request.body.contains(R"("stream":true)")) {
            ++(analysed() ? rerun : firstRun);
            if (firstRun == 2 && rerun == 0)
                return ScriptedReply::json(GetParam(), QByteArray(R"({"error":{"message":"x"}})"));
        }
        return test::scriptedAnalysisReply(request);
    });
    const QString id = record();
    ASSERT_FALSE(id.isEmpty());
    // Until the re-run has stored every frame's answer: the first run's analysis, stored with its
    // unanswered frame, leaves the application idle for a moment before the re-run starts, and a
    // loaded machine can stretch that moment over a turn of the loop.
    ASSERT_TRUE(drive([&] {
        if (!idle() || state->analysis().historicalBackfillRunning() || !session(id) || !session(id)->hasAnalysis)
            return false;
        const std::optional<SessionAnalysis> stored = storedAnalysis(id);
        return stored && !stored->unansweredFrames;
    }));
    ASSERT_GE(firstRun, 2);
    const std::optional<SessionAnalysis> analysis = storedAnalysis(id);
    ASSERT_TRUE(analysis);
    // Every frame is asked once, and the one the model did not answer once more. Counted over both
    // runs: where the recording's last frame comes after the first run has stored its analysis (a
    // loaded machine), that frame is first asked beside the re-run's, after the file exists.
    EXPECT_EQ(firstRun + rerun, analysis->frameAnalyses.size() + 1) << "the re-run sent frames the model had answered";
    EXPECT_EQ(analysis->aiCompleted, true);
    EXPECT_FALSE(analysis->aiFailureMessage);
    EXPECT_FALSE(analysis->unansweredFrames) << "every frame has its answer now";
    for (const FrameAnalysis& frame : analysis->frameAnalyses)
        EXPECT_EQ(frame.analysis.taskName, test::kScriptedFrameTask) << "frame " << frame.frameIndex;
}

INSTANTIATE_TEST_SUITE_P(ServerErrorOrRateLimit, AppStateUnansweredFrameTest, ::testing::Values(503, 429),
                         [](const ::testing::TestParamInfo<int>& info) { return "Status" + std::to_string(info.param); });

// No key at first: the recording says why it is not analysed. The user closes that banner, then
// saves a key: the toast and the status line that repeated the refusal go with it.
TEST_F(AppStateAnalysisTest, ANoKeyRefusalLeavesNothingOnScreenOnceAKeyIsSaved)
{
    state->settings().setApiKey(QString());
    const QString id = record();
    ASSERT_FALSE(id.isEmpty());
    const std::optional<APIFailure> refusal = state->analysis().analysisFailure();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind().value, APIFailureKind::noKey);
    EXPECT_TRUE(refusal->userMessage().contains(QStringLiteral("设置 → 隐私与授权"))) << refusal->userMessage().toStdString();
    ASSERT_EQ(state->analysis().analysisToast(), refusal->userMessage());

    state->analysis().dismissAnalysisFailure();
    state->settings().setApiKey(QStringLiteral("sk-test"));
    EXPECT_FALSE(state->analysis().analysisFailure());
    EXPECT_NE(state->analysis().analysisToast().value_or(QString()), refusal->userMessage());
    EXPECT_NE(state->analysis().incrementalStatusText(), refusal->userMessage());
    ASSERT_TRUE(drive([&] { return idle() && session(id)->hasAnalysis; }));
}

// A document named after a meeting is no call: editing "meeting-notes.txt" leaves the microphone
// off. A meeting program in front turns it on; where it cannot start, the notice that says so
// ends with the recording.
TEST_F(AppStateAnalysisTest, OnlyAProgramThatCanHoldACallTurnsTheMicrophoneOn)
{
    state->settings().setAutoAnalyze(false);
    const auto inFront = [&](const ApplicationInfo& app, const QString& title) {
        windowSystem->frontmost = app;
        windowSystem->windowList = {WindowInfo{7, app.pid, app.name, title, {0, 0, 300, 200}}};
    };
    inFront(ApplicationInfo{77, QStringLiteral("Mousepad"), QStringLiteral("org.xfce.mousepad"), {}},
            QStringLiteral("meeting-notes.txt - Mousepad"));
    state->startRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return !state->isStartingRecording(); }, 10s));
    ASSERT_TRUE(state->recording().isRecording());
    ASSERT_TRUE(drive([&] { return state->recording().frameCount() >= 2; }));
    EXPECT_TRUE(audio->files.isEmpty()) << "the microphone went on for a document";

    audio->availability = Availability::no(QStringLiteral("no microphone"));
    inFront(ApplicationInfo{78, QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos"), {}}, QStringLiteral("Zoom Meeting"));
    const QString noMicrophone = L10n::string(RecordingManager::microphoneFailedToast);
    ASSERT_TRUE(drive([&] { return state->analysis().analysisToast() == noMicrophone; }));
    state->stopRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return state->pendingStops() == 0; }));
    EXPECT_NE(state->analysis().analysisToast(), noMicrophone) << "the microphone notice outlived the recording";
}

// Vesk's own window in front is not captured (it would be the black rectangle X11 grabs are
// painted out with); and the model's spelling of the frontmost application ("notes") never splits
// it from the desktop's name for it: the recording counts one application.
TEST_F(AppStateAnalysisTest, VeskInFrontIsNotCapturedAndOneApplicationKeepsOneName)
{
    server.setRoute("POST", test::kChatPath, [](const RecordedRequest& request) {
        const QString frame = QStringLiteral(
            R"({"currentStep":"编辑笔记","taskName":"%1","confidence":85,"predictedNextStep":"继续","reasoning":"r","stateType":"active_work","actualAppName":"notes"})")
                                  .arg(test::kScriptedFrameTask);
        return test::answer(request.body.contains(test::kFrameRequestMarker)
                                ? frame
                                : QStringLiteral(R"({"narrative":"n","coreGoal":"g","suggestions":[]})"));
    });
    windowSystem->frontmost = ApplicationInfo{QCoreApplication::applicationPid(), QStringLiteral("Vesk"),
                                              QStringLiteral("com.tandrel.vesk"), {}};
    state->startRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return !state->isStartingRecording(); }, 10s));
    ASSERT_TRUE(state->recording().isRecording());
    const QString id = state->recording().currentSession()->sessionId;
    pass(5s);
    EXPECT_EQ(state->recording().frameCount(), 0) << "Vesk's own window was captured";

    windowSystem->frontmost = ApplicationInfo{4242, QStringLiteral("Notes"), QStringLiteral("notes"), {}};
    ASSERT_TRUE(drive([&] { return state->recording().frameCount() >= 3; }));
    state->stopRecording(true);
    ASSERT_TRUE(drive([&] { return idle() && session(id) && storedAnalysis(id); }));
    const std::optional<SessionAnalysis> analysis = storedAnalysis(id);
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->appUsage.keys(), QStringList{QStringLiteral("Notes")});
    for (const FrameAnalysis& frame : analysis->frameAnalyses) {
        EXPECT_EQ(frame.appName, QStringLiteral("Notes"));
        EXPECT_FALSE(frame.analysis.actualAppName);
    }
}

// Three suggestions of a first recording: the user accepts one into the plan and rejects another
// on the plan page, and leaves the third. A second recording brings each again, the way a model
// repeats itself: the accepted one reworded, the rejected one word for word, the open one both
// word for word and reworded. The model, asked whether two wordings are the same task, says so.
// Neither decided suggestion comes back, and the open one's repeat is its card, in memory and in
// the file, also after a restart.
TEST_F(AppStateAnalysisTest, DecidedSuggestionsStayDecidedAndARepeatIsOneCard)
{
    const QList<QStringList> wordings = {
        {QStringLiteral("把会议纪要发给张三审阅"), QStringLiteral("将会议纪要发送给张三审阅")},
        {QStringLiteral("预订下周三的会议室"), QStringLiteral("预定下周三会议室")},
        {QStringLiteral("更新项目看板的进度"), QStringLiteral("更新一下项目看板进度")},
    };
    const auto family = [&](const QString& title) -> qsizetype {
        for (qsizetype i = 0; i < wordings.size(); ++i) {
            if (wordings[i].contains(title))
                return i;
        }
        return -1;
    };
    const QStringList details = {QStringLiteral("周五例会前把纪要补齐并发给张三"), QStringLiteral("下周三下午的评审需要一间会议室"),
                                 QStringLiteral("把本周完成的三项任务在项目看板上标为完成")};
    const QStringList deliverables = {QStringLiteral("会议纪要文档"), QStringLiteral("会议室预订确认"),
                                      QStringLiteral("更新后的项目看板")};
    QStringList offered;
    test::scriptAnalysisModel(
        server, {},
        [&](QJsonObject& answer) {
            QJsonArray suggestions;
            for (const QString& title : offered) {
                suggestions.append(QJsonObject{{QStringLiteral("title"), title},
                                               {QStringLiteral("type"), QStringLiteral("communication")},
                                               {QStringLiteral("priority"), 2},
                                               {QStringLiteral("sourceTask"), test::kScriptedFrameTask},
                                               {QStringLiteral("detail"), details[family(title)]},
                                               {QStringLiteral("deliverable"), deliverables[family(title)]},
                                               {QStringLiteral("confidence"), 0.9}});
            }
            answer[QStringLiteral("suggestions")] = suggestions;
        },
        [&](const QString& a, const QString& b) { return family(a) >= 0 && family(a) == family(b); });
    const auto pendingOf = [&](qsizetype which) {
        qsizetype n = 0;
        for (const PendingAction& action : state->sessions().activePendingSuggestions())
            n += family(action.title) == which ? 1 : 0;
        return n;
    };
    const auto storedOf = [&](qsizetype which) {
        qsizetype n = 0;
        for (const PendingActionsSnapshotItem& item : state->sessions().inboxPersistence().load().value_or(
                 QList<PendingActionsSnapshotItem>())) {
            n += item.status == QStringLiteral("pending") && family(item.title) == which ? 1 : 0;
        }
        return n;
    };
    // The open task's word-for-word repeat is its card; said another way, it is a card of its own
    // only as a suspected duplicate of that card (the model's word alone merges nothing).
    const auto expectOneCardOfTheOpenTask = [&] {
        QString card;
        QStringList others;
        for (const PendingAction& action : state->sessions().activePendingSuggestions()) {
            if (action.title == wordings[2][0]) {
                EXPECT_TRUE(card.isEmpty()) << "the open task's repeat is a second card";
                card = action.id;
            } else if (family(action.title) == 2) {
                others << action.id;
            }
        }
        EXPECT_FALSE(card.isEmpty());
        for (const QString& id : std::as_const(others)) {
            const QList<SuspectedRelation> open = state->sessions().openSuspectedRelations();
            EXPECT_TRUE(std::any_of(open.cbegin(), open.cend(), [&](const SuspectedRelation& suspect) {
                return suspect.candidateID == id && suspect.targetID == card;
            })) << "a rewording stands beside the card unmarked";
        }
        EXPECT_EQ(storedOf(2), 1 + others.size());
    };
    const QDateTime launched = clock.now();

    offered = {wordings[0][0], wordings[1][0], wordings[2][0]};
    ASSERT_FALSE(record().isEmpty());
    ASSERT_EQ(pendingOf(0), 1);
    ASSERT_EQ(pendingOf(1), 1);
    ASSERT_EQ(pendingOf(2), 1);
    for (const PendingAction& action : state->sessions().activePendingSuggestions()) {
        if (family(action.title) == 0) {
            const QList<TimelineStore::SuggestedItemOutcome> added =
                state->timeline().addSuggestedItems({WorkItemActionCoordinator::suggestionInput(action, clock.now())});
            ASSERT_EQ(added.size(), 1);
            WorkItemActionCoordinator::markAccepted(action, state->sessions(), clock.now());
        } else if (family(action.title) == 1) {
            state->sessions().updatePendingActionStatus(action.id, ActionStatus::skipped, std::nullopt);
            SuggestionDecision decision;
            decision.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            decision.actionId = action.id;
            decision.actionTitle = action.title;
            decision.actionType = action.actionType;
            decision.decision = DecisionType::skipped;
            decision.timestamp = clock.now();
            state->sessions().recordDecision(decision);
        }
    }
    ASSERT_EQ(pendingOf(0) + pendingOf(1), 0);

    pass(120s);
    offered = {wordings[0][1], wordings[1][0], wordings[2][0], wordings[2][1]};
    ASSERT_FALSE(record().isEmpty());
    pass(std::chrono::seconds(clock.now().secsTo(launched.addSecs(15 * 60))));
    EXPECT_EQ(pendingOf(0), 0) << "the accepted suggestion came back";
    EXPECT_EQ(pendingOf(1), 0) << "the rejected suggestion came back";
    EXPECT_EQ(storedOf(0) + storedOf(1), 0);
    expectOneCardOfTheOpenTask();

    relaunch();
    pass(60s);
    EXPECT_EQ(pendingOf(0) + pendingOf(1), 0) << "a decided suggestion came back after the restart";
    expectOneCardOfTheOpenTask();
}

} // namespace
} // namespace vesk
