// The application state with a loopback model as the user's provider, over the fake desktop and the
// settable clock: short recordings analysed live from start to stop. One suggestion that reaches
// the inbox from several recordings folds into one card within the de-duplication's retry
// interval, without a restart. A recording of which the model read no frame stays unanalysed and
// says why, and is analysed once the model answers again (at the next launch, or with a new key);
// a recording started after the key was rejected says so too.

#include "app/app_state.h"
#include "core/analysis/analysis_manager.h"
#include "core/config/settings_store.h"
#include "core/gateway/api_key_resolver.h"
#include "core/identity/task_merge_ledger.h"
#include "core/inbox/pending_inbox_persistence.h"
#include "core/insights/session_analysis_reader.h"
#include "core/sessions/session_store.h"
#include "support/analysis_test_support.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/scripted_analysis_model.h"

#include <QThreadPool>

namespace vesk {
namespace {

using namespace std::chrono_literals;

const QString& kTitle = test::kScriptedSuggestionTitle;

// The user's keyring, which outlives a launch of the application.
class LaunchKeyring final : public SecretStore {
public:
    explicit LaunchKeyring(InMemorySecretStore& keyring) : keyring_(keyring) {}
    SecretLookup read(const QString& service, const QString& account) override
    {
        return keyring_.read(service, account);
    }
    bool write(const QString& service, const QString& account, const QByteArray& value, QString* error) override
    {
        return keyring_.write(service, account, value, error);
    }
    bool remove(const QString& service, const QString& account, QString* error) override
    {
        return keyring_.remove(service, account, error);
    }

private:
    InMemorySecretStore& keyring_;
};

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

    void TearDown() override { test::endApplication(state, state.get(), clock); }

    // A launch of the application on the data folder of this test.
    void launch()
    {
        test::isolateApplication(home.path());
        test::FakePlatform fakes;
        fakes.windowSystem->frontmost = ApplicationInfo{4242, QStringLiteral("Notes"), QStringLiteral("notes"), {}};
        fakes.windowSystem->title = QStringLiteral("Quarterly plan");
        fakes.screenGrabber->image = QImage(QSize(320, 200), QImage::Format_RGB32);
        fakes.screenGrabber->image.fill(Qt::darkCyan);
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.platform->secretStore = std::make_unique<LaunchKeyring>(keyring);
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
        for (std::chrono::seconds left = span; left > 0s; left -= 1s) {
            clock.advance(1s);
            QCoreApplication::processEvents();
        }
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

    test::TempDir home;
    InMemorySecretStore keyring;
    ManualClock clock{test::secondsAfterEpoch(0)};
    ScriptedHttpServer server;
    QString sourceTask = test::kScriptedFrameTask;
    std::unique_ptr<AppState> state;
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

} // namespace
} // namespace vesk
