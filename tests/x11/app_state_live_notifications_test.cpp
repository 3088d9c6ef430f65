// The application state with the test desktop's notification server: the suggestions a recording's
// live analysis finds reach that server once, when the recording is finalised, and only those still
// waiting; the first report names the first suggestion of the synthesis.

#include "fake_notification_server.h"

#include "app/app_state.h"
#include "core/analysis/analysis_manager.h"
#include "core/capture/recording_manager.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/dispatch/work_item_action_coordinator.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "platform/linux/linux_notifications.h"
#include "support/analysis_test_support.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/scripted_analysis_model.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;

const QString kSecondTitle = QStringLiteral("根据今天的笔记写周报");

TEST(AppStateLiveNotifications, CardsFoundWhileRecordingReachTheNotificationServerWhenTheRecordingIsFinalised)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a D-Bus session";
    QDBusConnection serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notify-live"));
    {
        test::FakeNotificationServer notices(serverBus);
        ASSERT_TRUE(notices.registerOnBus());
        // The model names two pieces of work of two source tasks in every synthesis.
        ScriptedHttpServer model;
        ASSERT_TRUE(model.listen());
        test::scriptAnalysisModel(model, {}, [](QJsonObject& answer) {
            QJsonArray suggestions = answer.value(QStringLiteral("suggestions")).toArray();
            suggestions.append(QJsonObject{{QStringLiteral("title"), kSecondTitle},
                                           {QStringLiteral("type"), QStringLiteral("documentation")},
                                           {QStringLiteral("priority"), 2},
                                           {QStringLiteral("sourceTask"), QStringLiteral("写周报")},
                                           {QStringLiteral("detail"), QStringLiteral("笔记里记着本周进展")},
                                           {QStringLiteral("deliverable"), QStringLiteral("周报文档")},
                                           {QStringLiteral("confidence"), 0.9}});
            answer[QStringLiteral("suggestions")] = suggestions;
        });
        test::TempDir home;
        test::isolateApplication(home.path());
        ManualClock clock{test::secondsAfterEpoch(0)};
        test::FakePlatform fakes;
        const ApplicationInfo notes{4242, QStringLiteral("Notes"), QStringLiteral("notes"), {}};
        fakes.windowSystem->frontmost = notes;
        fakes.windowSystem->title = QStringLiteral("Quarterly plan");
        fakes.windowSystem->windowList = {WindowInfo{1, notes.pid, notes.name, QStringLiteral("Quarterly plan"), {0, 0, 300, 200}}};
        fakes.screenGrabber->image = QImage(QSize(320, 200), QImage::Format_RGB32);
        fakes.screenGrabber->image.fill(Qt::darkCyan);
        fakes.services.notifications = std::make_unique<LinuxLocalNotifications>();
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.clock = &clock;
        options.modelEndpoint = model.url(test::kChatPath);
        auto state = std::make_unique<AppState>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();
        state->settings().setApiKey(QStringLiteral("sk-test"));
        state->settings().setSmartCapture(false);
        state->settings().setCaptureInterval(1);
        const auto pending = [&] { return state->sessions().activePendingSuggestions().size(); };

        state->startRecording(false);
        ASSERT_TRUE(test::spinUntil([&] { return !state->isStartingRecording(); }, 10s));
        ASSERT_TRUE(state->recording().isRecording());
        const QString id = state->recording().currentSession()->sessionId;
        ASSERT_TRUE(test::driveWhenIdle(clock, [&] { return pending() >= 2 || !state->recording().isRecording(); }));
        ASSERT_TRUE(state->recording().isRecording());
        ASSERT_EQ(pending(), 2);

        // The user takes the meeting notes into the plan while the recording runs.
        for (const PendingAction& action : state->sessions().activePendingSuggestions()) {
            if (action.title != test::kScriptedSuggestionTitle)
                continue;
            ASSERT_EQ(state->timeline().addSuggestedItems({WorkItemActionCoordinator::suggestionInput(action, clock.now())}).size(), 1);
            WorkItemActionCoordinator::markAccepted(action, state->sessions(), clock.now());
        }
        ASSERT_EQ(pending(), 1);

        state->stopRecording(true);
        ASSERT_TRUE(test::driveWhenIdle(clock, [&] {
            const QList<RecordingSession>& all = state->sessions().sessions();
            return state->pendingStops() == 0 && !state->analysis().isAnalyzing() && !state->analysis().pipelineRunning()
                && std::any_of(all.cbegin(), all.cend(), [&](const RecordingSession& s) { return s.sessionId == id; });
        }));
        EXPECT_EQ(pending(), 1);
        const QString firstReport = L10n::string(QStringLiteral("你的第一份工作报告已就绪"));
        const auto calls = [&](bool reports) {
            return std::count_if(notices.calls.cbegin(), notices.calls.cend(), [&](const test::FakeNotificationServer::Call& call) {
                return (call.summary == firstReport) == reports;
            });
        };
        ASSERT_TRUE(test::spinUntil([&] { return calls(true) == 1 && calls(false) >= 1; })) << "no first report or no announcement";
        EXPECT_TRUE(test::holdsFalseFor([&] { return calls(false) > 1; }, 500ms)) << "the cards were announced more than once";
        for (const test::FakeNotificationServer::Call& call : std::as_const(notices.calls)) {
            if (call.summary == firstReport) {
                EXPECT_TRUE(call.body.contains(test::kScriptedSuggestionTitle)) << call.body.toStdString();
            } else {
                // Only the card still waiting is announced; the one in the plan is not.
                EXPECT_EQ(call.summary, L10n::string(QStringLiteral("有新的待确认任务")));
                EXPECT_TRUE(call.body.contains(kSecondTitle)) << call.body.toStdString();
            }
        }

        test::endApplication(state, state.get(), clock);
        serverBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notify-live"));
}

} // namespace
} // namespace vesk
