// The user's roads through repeated suggestions, on the application state with its real stores and
// a loopback model that, as a real one does, words the same piece of work a little differently from
// one recording to the next and in the language the user chose, and that tells two wordings of one
// piece of work apart from two pieces of work when asked. Whatever road a repeat takes (reworded,
// in the other language, from a recording that saw nothing, from the same work recorded twice),
// the inbox keeps one card per piece of work (a word-for-word repeat once its tidy has run) and a
// suggestion the user decided stays decided. Suggestions found while a recording runs are announced
// once, when the recording is finalised; the first report, for the first recording that has one.

#include "app/app_state.h"
#include "core/analysis/analysis_manager.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_language.h"
#include "core/dispatch/work_item_action_coordinator.h"
#include "core/inbox/pending_inbox_persistence.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "support/analysis_test_support.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/scripted_analysis_model.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QThreadPool>
#include <QUuid>

namespace vesk {
namespace suggestion_repeats {
namespace {

using namespace std::chrono_literals;

// One piece of work in the words the model may use for it.
struct Work {
    QStringList wordings; // English first, then Chinese
    QString detail;
    QString deliverable;
};

const QList<Work> kWorks = {
    {{QStringLiteral("Send the meeting notes to Zhang San for review"), QStringLiteral("把会议纪要发给张三审阅"),
      QStringLiteral("将会议纪要发送给张三审阅")},
     QStringLiteral("周五例会前把纪要补齐并发给张三"), QStringLiteral("会议纪要文档")},
    {{QStringLiteral("Book a meeting room for next Wednesday"), QStringLiteral("预订下周三的会议室"),
      QStringLiteral("预定下周三会议室")},
     QStringLiteral("下周三下午的评审需要一间会议室"), QStringLiteral("会议室预订确认")},
    {{QStringLiteral("Update the progress on the project board"), QStringLiteral("更新项目看板的进度"),
      QStringLiteral("更新一下项目看板进度")},
     QStringLiteral("把本周完成的三项任务在项目看板上标为完成"), QStringLiteral("更新后的项目看板")},
};

qsizetype workOf(const QString& title)
{
    for (qsizetype i = 0; i < kWorks.size(); ++i) {
        if (kWorks[i].wordings.contains(title))
            return i;
    }
    return -1;
}

class AppStateSuggestionRepeatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        const auto amend = [this](QJsonObject& answer) {
            QJsonArray suggestions;
            for (const QString& title : std::as_const(offered)) {
                const Work& work = kWorks[workOf(title)];
                suggestions.append(QJsonObject{{QStringLiteral("title"), title},
                                               {QStringLiteral("type"), QStringLiteral("communication")},
                                               {QStringLiteral("priority"), 2},
                                               {QStringLiteral("sourceTask"), sourceTasks.value(title, test::kScriptedFrameTask)},
                                               {QStringLiteral("detail"), work.detail},
                                               {QStringLiteral("deliverable"), work.deliverable},
                                               {QStringLiteral("confidence"), 0.9}});
            }
            answer[QStringLiteral("suggestions")] = suggestions;
        };
        const auto sameWork = [](const QString& a, const QString& b) { return workOf(a) >= 0 && workOf(a) == workOf(b); };
        server.setRoute("POST", test::kChatPath, [this, amend, sameWork](const RecordedRequest& request) {
            if (judgeFails && request.body.contains(test::kJudgeRequestMarker))
                return ScriptedReply::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("overloaded")}});
            return test::scriptedAnalysisReply(request, {}, amend, sameWork);
        });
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

    void launch()
    {
        test::isolateApplication(home.path());
        test::FakePlatform fakes;
        windows = fakes.windowSystem;
        notifications = fakes.notifications;
        fakes.windowSystem->frontmost = notes;
        fakes.windowSystem->title = QStringLiteral("Quarterly plan");
        fakes.windowSystem->windowList = {WindowInfo{1, notes.pid, notes.name, QStringLiteral("Quarterly plan"), {0, 0, 300, 200}}};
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

    // The application ends and starts again on the same data (as a change of language does).
    void relaunch()
    {
        test::endApplication(state, state.get(), clock);
        launch();
    }

    bool idle() const
    {
        return state->pendingStops() == 0 && !state->analysis().isAnalyzing() && !state->analysis().pipelineRunning();
    }

    bool drive(const std::function<bool()>& done) { return test::driveWhenIdle(clock, done); }

    void pass(std::chrono::seconds span)
    {
        // A second at a time, each once the application has done what the last one brought.
        const QDateTime until = clock.now().addSecs(span.count());
        ASSERT_TRUE(test::driveWhenIdle(clock, [&] { return clock.now() >= until; }, 1s));
    }

    QString start()
    {
        state->startRecording(false);
        EXPECT_TRUE(test::spinUntil([&] { return !state->isStartingRecording(); }, 10s));
        EXPECT_TRUE(state->recording().isRecording());
        return state->recording().isRecording() ? state->recording().currentSession()->sessionId : QString();
    }

    bool stop(const QString& id)
    {
        state->stopRecording(true);
        return drive([&] {
            const QList<RecordingSession>& all = state->sessions().sessions();
            return idle() && std::any_of(all.cbegin(), all.cend(), [&](const RecordingSession& s) { return s.sessionId == id; });
        });
    }

    // A recording of a few frames of the notes, stopped with analysis, offering `titles`.
    QString record(const QStringList& titles)
    {
        offered = titles;
        const QString id = start();
        if (id.isEmpty())
            return {};
        EXPECT_TRUE(drive([&] { return state->recording().frameCount() >= 3; }));
        EXPECT_TRUE(stop(id));
        return id;
    }

    // Cards of one piece of work as the user counts them: pending in the inbox, and in its file.
    qsizetype pendingOf(qsizetype work) const
    {
        qsizetype n = 0;
        for (const PendingAction& action : state->sessions().activePendingSuggestions())
            n += workOf(action.title) == work ? 1 : 0;
        return n;
    }
    qsizetype storedOf(qsizetype work) const
    {
        qsizetype n = 0;
        for (const PendingActionsSnapshotItem& item :
             state->sessions().inboxPersistence().load().value_or(QList<PendingActionsSnapshotItem>()))
            n += item.status == QStringLiteral("pending") && workOf(item.title) == work ? 1 : 0;
        return n;
    }
    qsizetype pendingCount() const { return state->sessions().activePendingSuggestions().size(); }

    // The user takes the first suggestion of `accept` into the plan and skips the one of `skip`.
    void decide(qsizetype accept, qsizetype skip)
    {
        for (const PendingAction& action : state->sessions().activePendingSuggestions()) {
            if (workOf(action.title) == accept) {
                const QList<TimelineStore::SuggestedItemOutcome> added =
                    state->timeline().addSuggestedItems({WorkItemActionCoordinator::suggestionInput(action, clock.now())});
                ASSERT_EQ(added.size(), 1);
                WorkItemActionCoordinator::markAccepted(action, state->sessions(), clock.now());
            } else if (workOf(action.title) == skip) {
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
        ASSERT_EQ(pendingOf(accept) + pendingOf(skip), 0);
    }

    // The open piece of work is one card; said another way (in the other language too) it may stand
    // beside that card only as its suspected duplicate, since the model's word alone merges no two
    // open cards.
    void expectOneCardOf(qsizetype work, const QString& wording)
    {
        QString card;
        QStringList others;
        for (const PendingAction& action : state->sessions().activePendingSuggestions()) {
            if (action.title == wording)
                card = action.id;
            else if (workOf(action.title) == work)
                others << action.id;
        }
        ASSERT_FALSE(card.isEmpty());
        const QList<SuspectedRelation> open = state->sessions().openSuspectedRelations();
        for (const QString& id : std::as_const(others)) {
            EXPECT_TRUE(std::any_of(open.cbegin(), open.cend(), [&](const SuspectedRelation& suspect) {
                return suspect.candidateID == id && suspect.targetID == card;
            })) << "a rewording stands beside the card unmarked";
        }
    }

    // A suspected duplicate shown beside a card names a card of the same piece of work.
    void expectHintsNameTheirOwnWork()
    {
        QHash<QString, QString> titles;
        for (const PendingAction& action : state->sessions().visiblePendingActions())
            titles.insert(action.id, action.title);
        for (const SuspectedRelation& suspect : state->sessions().openSuspectedRelations()) {
            if (!titles.contains(suspect.candidateID))
                continue;
            EXPECT_EQ(workOf(suspect.targetTitle), workOf(titles.value(suspect.candidateID)))
                << titles.value(suspect.candidateID).toStdString() << " is said to repeat "
                << suspect.targetTitle.toStdString();
        }
    }

    // No card carries a hint that it repeats itself (which would offer to file it under its own
    // title).
    void expectNoCardRepeatsItself()
    {
        for (const PendingAction& action : state->sessions().visiblePendingActions()) {
            if (const std::optional<SuspectedRelation> hint = state->sessions().suspectedRelation(action.id)) {
                EXPECT_NE(hint->targetID, action.id) << action.title.toStdString() << " is said to repeat itself";
            }
        }
    }

    // New-suggestion notifications posted so far.
    qsizetype suggestionNotices() const
    {
        return std::count_if(notifications->posted.cbegin(), notifications->posted.cend(), [](const LocalNotification& n) {
            return n.identifier == QStringLiteral("vesk.pendinginbox");
        });
    }

    const ApplicationInfo notes{4242, QStringLiteral("Notes"), QStringLiteral("notes"), {}};
    test::TempDir home;
    InMemorySecretStore keyring;
    ManualClock clock{test::secondsAfterEpoch(0)};
    ScriptedHttpServer server;
    QStringList offered;
    QHash<QString, QString> sourceTasks; // the task the model names as a suggestion's source, by title
    bool judgeFails = false;             // the relation judge answers HTTP 500, the rest of the model works
    std::unique_ptr<AppState> state;
    test::FakeWindowSystem* windows = nullptr;
    test::FakeLocalNotifications* notifications = nullptr;
};

// The user accepts one suggestion and skips another; the next recording brings both reworded (tied
// to a task the model names differently this time) and the open one word for word. Neither decided
// one comes back, the open one stays one card, and no hint says a card repeats another piece of work.
TEST_F(AppStateSuggestionRepeatsTest, ARewordedRepeatOfADecidedSuggestionStaysDecided)
{
    ASSERT_FALSE(record({kWorks[0].wordings[1], kWorks[1].wordings[1], kWorks[2].wordings[1]}).isEmpty());
    ASSERT_EQ(pendingCount(), 3);
    decide(0, 1);

    pass(120s);
    for (const QString& title : {kWorks[0].wordings[2], kWorks[1].wordings[2]})
        sourceTasks.insert(title, QStringLiteral("准备周三的评审"));
    ASSERT_FALSE(record({kWorks[0].wordings[2], kWorks[1].wordings[2], kWorks[2].wordings[1]}).isEmpty());
    EXPECT_EQ(pendingOf(0), 0) << "the accepted suggestion came back reworded";
    EXPECT_EQ(pendingOf(1), 0) << "the skipped suggestion came back reworded";
    EXPECT_EQ(pendingOf(2), 1);
    EXPECT_EQ(storedOf(0) + storedOf(1), 0);
    expectHintsNameTheirOwnWork();
}

// Decided in English, then the language is switched to Chinese (the application starts again) and
// the same work is recorded: the model now words every suggestion in Chinese. The decided ones stay
// decided; the open one keeps its card.
TEST_F(AppStateSuggestionRepeatsTest, ALanguageSwitchBringsNoDecidedSuggestionBack)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    ASSERT_FALSE(record({kWorks[0].wordings[0], kWorks[1].wordings[0], kWorks[2].wordings[0]}).isEmpty());
    ASSERT_EQ(pendingCount(), 3);
    decide(0, 1);

    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    relaunch();
    pass(120s);
    ASSERT_FALSE(record({kWorks[0].wordings[1], kWorks[1].wordings[1], kWorks[2].wordings[1]}).isEmpty());
    EXPECT_EQ(pendingOf(0), 0) << "the accepted suggestion came back in Chinese";
    EXPECT_EQ(pendingOf(1), 0) << "the skipped suggestion came back in Chinese";
    expectOneCardOf(2, kWorks[2].wordings[0]);
    EXPECT_EQ(storedOf(0) + storedOf(1), 0);
    expectHintsNameTheirOwnWork();
}

// Two pending cards, then a recording in which nothing was captured (Vesk's own window stayed in
// front), with live analysis on or off: the model is asked nothing about it (a synthesis of it would
// only restate the recordings before it), it brings no card, the inbox's count stays where it was,
// and the recording is listed as done rather than waiting for an analysis that has nothing to read.
class AppStateEmptyRecordingTest : public AppStateSuggestionRepeatsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AppStateEmptyRecordingTest, ARecordingThatSawNothingBringsNoCard)
{
    ASSERT_FALSE(record({kWorks[0].wordings[1], kWorks[2].wordings[1]}).isEmpty());
    ASSERT_EQ(pendingCount(), 2);

    state->settings().setAutoAnalyze(GetParam());
    pass(60s);
    windows->frontmost = ApplicationInfo{QCoreApplication::applicationPid(), QStringLiteral("Vesk"),
                                         QStringLiteral("com.tandrel.vesk"), {}};
    server.clearRequests();
    const QString id = start();
    ASSERT_FALSE(id.isEmpty());
    pass(5s);
    ASSERT_EQ(state->recording().frameCount(), 0);
    ASSERT_TRUE(stop(id));
    pass(60s);
    EXPECT_TRUE(server.requests().isEmpty()) << server.requests().first().body.left(300).toStdString();
    for (const RecordingSession& session : state->sessions().sessions()) {
        if (session.sessionId == id) {
            EXPECT_TRUE(session.hasAnalysis) << "an empty recording waits to be analysed";
        }
    }
    EXPECT_EQ(pendingCount(), 2);
    EXPECT_EQ(pendingOf(0), 1);
    EXPECT_EQ(pendingOf(2), 1);
    EXPECT_EQ(storedOf(0) + storedOf(2), 2);
}

INSTANTIATE_TEST_SUITE_P(LiveAnalysisOnOrOff, AppStateEmptyRecordingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Live" : "AfterTheStop"; });

// A new user's first recordings: one in which nothing was captured, then a key changed, then one of
// real work. The empty one has no report, so it announces none; the first report is the real one's,
// announced once, with its first suggestion.
TEST_F(AppStateSuggestionRepeatsTest, TheFirstReportIsAnnouncedForTheFirstRecordingThatHasOne)
{
    const auto firstReports = [this] {
        QList<LocalNotification> found;
        for (const LocalNotification& n : std::as_const(notifications->posted)) {
            if (n.identifier == QStringLiteral("vesk.firstreport"))
                found.append(n);
        }
        return found;
    };
    windows->frontmost = ApplicationInfo{QCoreApplication::applicationPid(), QStringLiteral("Vesk"),
                                         QStringLiteral("com.tandrel.vesk"), {}};
    const QString empty = start();
    ASSERT_FALSE(empty.isEmpty());
    pass(5s);
    ASSERT_EQ(state->recording().frameCount(), 0);
    ASSERT_TRUE(stop(empty));
    state->settings().setApiKey(QStringLiteral("sk-test-2"));
    ASSERT_TRUE(drive([&] { return idle(); }));
    EXPECT_TRUE(firstReports().isEmpty()) << "a recording with no report announced the first one: "
                                          << firstReports().first().body.toStdString();

    windows->frontmost = notes;
    pass(60s);
    ASSERT_FALSE(record({kWorks[0].wordings[1]}).isEmpty());
    ASSERT_EQ(pendingOf(0), 1);
    const QList<LocalNotification> announced = firstReports();
    ASSERT_EQ(announced.size(), 1) << "the first real report was not announced once";
    EXPECT_TRUE(announced.first().body.contains(kWorks[0].wordings[1])) << announced.first().body.toStdString();
}

// The same work recorded twice, one recording straight after the other, with the same suggestions
// word for word, in either language, the second time tied to a task the model names differently,
// with the relation judge answering or failing: the inbox's automatic tidy folds each repeat into
// its card (it needs no judge), so there is one card each, in memory and in the file, and no card
// is said to repeat itself.
struct BackToBackCase {
    const char* name;
    VeskLanguage::Value language;
    bool judgeFails;
};

class AppStateBackToBackTest : public AppStateSuggestionRepeatsTest, public ::testing::WithParamInterface<BackToBackCase> {};

TEST_P(AppStateBackToBackTest, TheSameWorkRecordedTwiceIsOneCardEach)
{
    VeskLanguage::setCurrent(GetParam().language);
    judgeFails = GetParam().judgeFails;
    const qsizetype wording = GetParam().language == VeskLanguage::en ? 0 : 1;
    const QStringList titles = {kWorks[0].wordings[wording], kWorks[2].wordings[wording]};
    ASSERT_FALSE(record(titles).isEmpty());
    ASSERT_EQ(pendingCount(), 2);
    pass(120s);
    for (const QString& title : titles)
        sourceTasks.insert(title, QStringLiteral("准备周三的评审"));
    ASSERT_FALSE(record(titles).isEmpty());
    EXPECT_TRUE(test::driveWhenIdle(clock, [&] { return pendingCount() == 2; }, 1s))
        << pendingCount() << " cards, the repeats not folded";
    EXPECT_EQ(pendingOf(0), 1);
    EXPECT_EQ(pendingOf(2), 1);
    EXPECT_EQ(storedOf(0) + storedOf(2), 2);
    expectNoCardRepeatsItself();
    expectHintsNameTheirOwnWork();
}

INSTANTIATE_TEST_SUITE_P(Cases, AppStateBackToBackTest,
                         ::testing::Values(BackToBackCase{"Chinese", VeskLanguage::zhHans, false},
                                           BackToBackCase{"ChineseJudgeFailing", VeskLanguage::zhHans, true},
                                           BackToBackCase{"EnglishJudgeFailing", VeskLanguage::en, true}),
                         [](const ::testing::TestParamInfo<BackToBackCase>& info) { return info.param.name; });

// With the relation judge failing, the stop's synthesis words a card found while recording a little
// differently: the card stays one card, and it is not said to repeat itself.
TEST_F(AppStateSuggestionRepeatsTest, ARewordedRestatementOfALiveCardWithTheJudgeFailingIsNoHintOnTheCard)
{
    judgeFails = true;
    offered = {kWorks[0].wordings[1]};
    const QString id = start();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(drive([&] { return pendingOf(0) > 0 || !state->recording().isRecording(); }));
    ASSERT_TRUE(state->recording().isRecording());
    offered = {kWorks[0].wordings[2]};
    ASSERT_TRUE(stop(id));
    EXPECT_EQ(pendingOf(0), 1);
    EXPECT_EQ(storedOf(0), 1);
    ASSERT_FALSE(state->sessions().openSuspectedRelations().isEmpty()) << "the restatement was not held as a suspect";
    expectNoCardRepeatsItself();
}

// A suggestion found while the recording runs reaches the list at once, and is announced when the
// recording is finalised, once.
TEST_F(AppStateSuggestionRepeatsTest, ASuggestionFoundDuringARecordingIsAnnouncedWhenTheRecordingIsFinalised)
{
    offered = {kWorks[0].wordings[1]};
    const QString id = start();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(drive([&] { return pendingOf(0) > 0 || !state->recording().isRecording(); }));
    ASSERT_TRUE(state->recording().isRecording());
    EXPECT_EQ(suggestionNotices(), 0) << "a card was announced as it reached the list";
    ASSERT_TRUE(stop(id));
    EXPECT_EQ(pendingOf(0), 1);
    EXPECT_EQ(suggestionNotices(), 1) << "the finalised recording did not announce its suggestion once";
}

// The model finds two unrelated pieces of work in the first minutes of a recording, in English:
// both cards reach the list, unannounced. The user takes one into the plan while the recording
// runs; the stop, whose synthesis names both again, offers neither anew and announces only the one
// still waiting.
TEST_F(AppStateSuggestionRepeatsTest, CardsFoundLiveAreAnnouncedAtTheEndAndAnAcceptedOneIsNotOfferedAgain)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    offered = {kWorks[0].wordings[0], kWorks[2].wordings[0]};
    sourceTasks.insert(kWorks[2].wordings[0], QStringLiteral("Weekly status"));
    const QString id = start();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(drive([&] { return pendingCount() >= 2 || !state->recording().isRecording(); }));
    ASSERT_TRUE(state->recording().isRecording());
    ASSERT_EQ(pendingCount(), 2);
    EXPECT_EQ(suggestionNotices(), 0) << "cards were announced as they reached the list";

    decide(0, -1);
    ASSERT_TRUE(stop(id));
    EXPECT_EQ(pendingOf(0), 0) << "the suggestion the user put in the plan was offered again";
    EXPECT_EQ(pendingOf(2), 1);
    EXPECT_EQ(storedOf(0), 0);
    ASSERT_EQ(suggestionNotices(), 1);
    EXPECT_TRUE(notifications->posted.last().body.contains(kWorks[2].wordings[0])) << notifications->posted.last().body.toStdString();
    EXPECT_FALSE(notifications->posted.last().body.contains(kWorks[0].wordings[0])) << "the accepted card was announced";
}

} // namespace
} // namespace suggestion_repeats
} // namespace vesk
