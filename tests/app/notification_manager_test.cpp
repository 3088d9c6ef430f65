#include "app/notification_manager.h"
#include "app/release_notes_store.h"
#include "core/base/log.h"
#include "core/config/vesk_language.h"
#include "core/timeline/timeline_demo_plan.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using S = AgentExecutionStatus;
using E = AgentExecutionEvidenceSource;
using test::FakeLocalNotifications;

AgentExecutionRun runAt(const QString& id, S status, bool withResult = false)
{
    const QDateTime t0(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    AgentExecutionPackage package;
    package.taskID = QStringLiteral("task");
    package.createdAt = t0;
    DispatchVerification verification;
    verification.headline = QStringLiteral("修复登录");
    package.verification = verification;
    AgentExecutionRun run(id, QStringLiteral("task"), AgentTarget::qwenWork, std::nullopt, std::nullopt, package, t0);
    QList<S> path{S::awaitingConfirmation, S::openingTool, S::delivered, status};
    if (status == S::failed || status == S::cancelled)
        path = {status};
    int minute = 0;
    for (const S step : path)
        run.transition(step, E::adapter, std::nullopt, std::nullopt, std::nullopt, t0.addSecs(60 * ++minute));
    if (withResult) {
        AgentExecutionResult result;
        result.finalResponse = QStringLiteral("done");
        run.setResult(result, t0.addSecs(600));
    }
    return run;
}

// Records what a response asks of the application state.
class RecordingTarget final : public QObject, public NotificationResponseTarget {
public:
    QStringList calls;
    QStringList runs{QStringLiteral("R1")};
    std::optional<QString> successor;
    std::optional<QString> retried = QStringLiteral("R2");
    ReleaseNotesStore* notes = nullptr;

    void bringMainWindowForward() override { calls << QStringLiteral("front"); }
    void openPage(NotificationPage page) override { calls << QStringLiteral("page %1").arg(int(page)); }
    void openPendingTasks() override { calls << QStringLiteral("pending"); }
    void setPendingFocusRunID(const QString& id) override { calls << QStringLiteral("focus ") + id; }
    void setPendingHighlightTaskId(const QString& id) override { calls << QStringLiteral("highlight ") + id; }
    bool hasRun(const QString& id) override { return runs.contains(id); }
    std::optional<QString> retrySuccessor(const QString&) override { return successor; }
    QCoro::Task<std::optional<QString>> retry(QString id) override
    {
        calls << QStringLiteral("retry ") + id;
        co_return retried;
    }
    void undo(const QString& id, const QDateTime&) override { calls << QStringLiteral("undo ") + id; }
    ReleaseNotesStore* releaseNotes() override { return notes; }
};

class NotificationManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<NotificationManager> make()
    {
        return std::make_unique<NotificationManager>(NotificationManager::Dependencies{&center, &preferences, &clock, {}, {}});
    }
    // Runs what the manager queued on the event loop.
    static void settle() { QCoreApplication::processEvents(); }

    FakeLocalNotifications center;
    Preferences preferences;
    ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::LocalTime)};
};

TEST_F(NotificationManagerTest, AuthorisationTurnsOnOnlyTheSwitchesNeverStored)
{
    preferences.setBool(NotificationManager::executionResultEnabledKey, false);
    auto manager = make();
    EXPECT_TRUE(manager->isPendingSuggestionsNotificationEnabled());
    EXPECT_FALSE(manager->isExecutionResultNotificationEnabled());
    EXPECT_TRUE(manager->isTaskRemindersEnabled());
    EXPECT_EQ(center.categories.value(QStringLiteral("vesk.execResult")).size(), 3);
    EXPECT_EQ(center.categories.value(QStringLiteral("vesk.execCompleted")).first().title, QStringLiteral("查看结果"));

    center.state = LocalNotifications::Authorization::denied;
    Preferences fresh;
    NotificationManager unauthorised({&center, &fresh, &clock, {}, {}});
    EXPECT_FALSE(unauthorised.isPendingSuggestionsNotificationEnabled());
    EXPECT_FALSE(unauthorised.isTaskRemindersEnabled());
    EXPECT_FALSE(fresh.contains(NotificationManager::pendingSuggestionsEnabledKey));
}

TEST_F(NotificationManagerTest, FirstReportIsAttemptedOncePerInstallation)
{
    center.state = LocalNotifications::Authorization::denied;
    auto manager = make();
    LogCapture log;
    manager->notifyFirstReportReadyIfNeeded(QStringLiteral("写周报"));
    EXPECT_TRUE(log.contains(QStringLiteral("[Vesk][Notification] 未授权，跳过首份报告通知（权限只在提醒开关处请求）")));
    center.state = LocalNotifications::Authorization::authorized;
    manager->notifyFirstReportReadyIfNeeded(QStringLiteral("写周报"));
    EXPECT_TRUE(center.posted.isEmpty());

    Preferences fresh;
    NotificationManager second({&center, &fresh, &clock, {}, {}});
    second.notifyFirstReportReadyIfNeeded(QString());
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted[0].identifier, QStringLiteral("vesk.firstreport"));
    EXPECT_EQ(center.posted[0].body, QStringLiteral("Vesk 观察够了，来看看这段时间你都做了什么。"));
    EXPECT_EQ(center.posted[0].userInfo.value(QStringLiteral("route")), QStringLiteral("report"));
}

TEST_F(NotificationManagerTest, PendingSuggestionsReplaceTheirNotification)
{
    auto manager = make();
    manager->notifyNewPendingSuggestions({QStringLiteral("写周报")});
    manager->notifyNewPendingSuggestions({QStringLiteral("回邮件"), QStringLiteral("订会议室")});
    ASSERT_EQ(center.posted.size(), 2);
    EXPECT_EQ(center.posted[1].title, QStringLiteral("有 2 项新的待确认任务"));
    EXPECT_EQ(center.removed, (QStringList{QStringLiteral("vesk.pendinginbox"), QStringLiteral("vesk.pendinginbox")}));

    manager->setPendingSuggestionsNotificationEnabled(false);
    EXPECT_EQ(center.removed.size(), 3);
    manager->notifyNewPendingSuggestions({QStringLiteral("x")});
    EXPECT_EQ(center.posted.size(), 2);
}

TEST_F(NotificationManagerTest, ExecutionResultsAreAnnouncedOncePerRunState)
{
    auto manager = make();
    manager->setExecutionResultNotificationEnabled(false);
    manager->notifyExecutionResultIfNeeded(runAt(QStringLiteral("R1"), S::completed, true), E::eventStream);
    EXPECT_TRUE(center.posted.isEmpty());  // successes follow the switch

    const AgentExecutionRun failed = runAt(QStringLiteral("R1"), S::failed);
    manager->notifyExecutionResultIfNeeded(failed, E::adapter);
    manager->notifyExecutionResultIfNeeded(failed, E::adapter);
    ASSERT_EQ(center.posted.size(), 1);  // failures whatever the switch, once
    EXPECT_EQ(center.posted[0].identifier, QStringLiteral("vesk.execresult.R1#failed"));
    EXPECT_EQ(center.posted[0].categoryIdentifier, QStringLiteral("vesk.execResult"));
    EXPECT_EQ(center.posted[0].body, QStringLiteral("修复登录 · 交给 ") + AgentToolRegistry::adapter(AgentTarget::qwenWork).descriptor().displayName);
    EXPECT_EQ(center.posted[0].userInfo.value(QStringLiteral("runId")), QStringLiteral("R1"));

    manager->cancelExecResultNotification(QStringLiteral("R1"));
    EXPECT_EQ(center.removed.size(), 14);
    EXPECT_TRUE(center.removed.contains(QStringLiteral("vesk.execresult.R1")));
    manager->notifyExecutionResultIfNeeded(failed, E::adapter);
    EXPECT_EQ(center.posted.size(), 2);

    manager->setExecutionResultNotificationEnabled(true);
    manager->notifyExecutionResultIfNeeded(runAt(QStringLiteral("R3"), S::partiallyCompleted, true), E::localDatabase);
    ASSERT_EQ(center.posted.size(), 3);
    EXPECT_EQ(center.posted[2].categoryIdentifier, QStringLiteral("vesk.execCompleted"));
}

TEST_F(NotificationManagerTest, TaskRemindersAreRebuiltFromThePlanAndFireOnTheMinute)
{
    auto manager = make();
    const QDateTime now = clock.now();
    auto item = [&](const QString& id, int minutesAhead, TimelineItemStatus status, std::optional<QList<qint64>> before) {
        TimelineItem it;
        it.id = id;
        it.title = QStringLiteral(" 标题 ") + id;
        it.scheduledDate = now.addSecs(minutesAhead * 60 + 30);
        it.status = status;
        if (before) {
            QList<TaskReminder> reminders;
            for (qint64 m : *before)
                reminders.append({QStringLiteral("r"), m});
            it.reminders = reminders;
        }
        return it;
    };
    QList<TimelineItem> plan{item(QStringLiteral("a"), 30, TimelineItemStatus::planned, QList<qint64>{0, 15}),
                             item(QStringLiteral("b"), 10, TimelineItemStatus::done, std::nullopt),
                             item(QStringLiteral("c"), 10, TimelineItemStatus::deferred, QList<qint64>{-5}),
                             item(QStringLiteral("d"), 10, TimelineItemStatus::active, QList<qint64>{20})};
    int provided = 0;
    manager->setTimelineItemsProvider([&] {
        ++provided;
        return plan;
    });

    manager->setTaskRemindersEnabled(false);
    manager->rescheduleTaskReminders();  // switch off: nothing
    settle();
    EXPECT_EQ(provided, 0);

    manager->setTaskRemindersEnabled(true);
    for (int i = 0; i < 3; ++i)
        manager->rescheduleTaskReminders();
    settle();
    EXPECT_EQ(provided, 1);
    EXPECT_EQ(manager->pendingReminderIdentifiers(),
              (QStringList{QStringLiteral("vesk.taskreminder.a"), QStringLiteral("vesk.taskreminder.c")}));
    manager->rescheduleTaskReminders();
    settle();
    EXPECT_EQ(manager->pendingReminderIdentifiers().size(), 2);

    // "c" is due at 09:10:30: the reminder fires on the minute, at 09:10:00.
    clock.advance(std::chrono::minutes(10) - std::chrono::seconds(1));
    EXPECT_TRUE(center.posted.isEmpty());
    clock.advance(std::chrono::seconds(1));
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted[0].identifier, QStringLiteral("vesk.taskreminder.c"));
    EXPECT_EQ(center.posted[0].title, QStringLiteral("任务提醒"));
    EXPECT_EQ(center.posted[0].body, QStringLiteral(" 标题 c"));
    EXPECT_EQ(center.posted[0].userInfo.value(QStringLiteral("taskId")), QStringLiteral("c"));

    manager->setTaskRemindersEnabled(false);
    manager->rescheduleTaskReminders();
    EXPECT_TRUE(manager->pendingReminderIdentifiers().isEmpty());
    clock.advance(std::chrono::hours(1));
    EXPECT_EQ(center.posted.size(), 1);
}

// Across a restart, each reminder fires once: one that went off at the start of its minute does
// not fire again when the application comes back within that minute (its item's time, with its
// seconds, still ahead), and one still ahead at the quit fires after the restart.
TEST_F(NotificationManagerTest, AReminderFiresOnceAcrossARestart)
{
    const QDateTime start = clock.now();
    const auto item = [&](const QString& id, qint64 secondsAhead) {
        TimelineItem it;
        it.id = id;
        it.title = id;
        it.scheduledDate = start.addSecs(secondsAhead);
        return it;
    };
    const QList<TimelineItem> plan{item(QStringLiteral("fired"), 5 * 60 + 40), item(QStringLiteral("ahead"), 20 * 60)};
    const auto launch = [&] {
        auto manager = make();
        manager->setTimelineItemsProvider([&] { return plan; });
        manager->setTaskRemindersEnabled(true);
        manager->rescheduleTaskReminders();
        settle();
        return manager;
    };
    const auto posted = [&] {
        QStringList bodies;
        for (const LocalNotification& notification : center.posted)
            bodies.append(notification.body);
        return bodies.join(u' ');
    };

    auto manager = launch();
    clock.advance(std::chrono::minutes(5));
    EXPECT_EQ(posted().toStdString(), "fired");
    // "Restart now", ten seconds later.
    manager.reset();
    clock.advance(std::chrono::seconds(10));
    manager = launch();
    EXPECT_EQ(manager->pendingReminderIdentifiers().join(u' ').toStdString(), (NotificationManager::taskReminderPrefix + QStringLiteral("ahead")).toStdString());
    clock.advance(std::chrono::minutes(30));
    EXPECT_EQ(posted().toStdString(), "fired ahead");
}

// The sample plan of a first start, in either language, is reminded of only where the user made
// an item theirs: a changed title, or a reminder chosen for it. The user's own items are as ever.
TEST_F(NotificationManagerTest, TheSamplePlanFiresNoReminderOfItsOwn)
{
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    const QDateTime start = clock.now();
    for (const VeskLanguage::Value language : VeskLanguage::allCases) {
        SCOPED_TRACE(VeskLanguage(language).rawValue().toStdString());
        VeskLanguage::setCurrent(language);
        clock.setNow(start);
        center.posted.clear();
        auto manager = make();
        QList<TimelineItem> plan;
        for (const TimelineDay& day : TimelineDemoPlan::build(clock.now(), QTimeZone::systemTimeZone()).days)
            plan += day.items;
        ASSERT_EQ(plan.size(), 6);
        // The last sample item renamed, the one before given a reminder; one item of the user's.
        plan[5].title = QStringLiteral("Vesk 真机验证（我的）");
        plan[4].reminders = QList<TaskReminder>{{QStringLiteral("r"), 10}};
        TimelineItem own;
        own.id = QStringLiteral("own");
        own.title = QStringLiteral("写周报");
        own.scheduledDate = clock.now().addSecs(3600);
        plan.append(own);
        manager->setTimelineItemsProvider([&] { return plan; });
        manager->setTaskRemindersEnabled(true);
        manager->rescheduleTaskReminders();
        settle();
        QStringList expected{NotificationManager::taskReminderPrefix + plan[4].id,
                             NotificationManager::taskReminderPrefix + plan[5].id,
                             NotificationManager::taskReminderPrefix + own.id};
        expected.sort();
        EXPECT_EQ(manager->pendingReminderIdentifiers().join(u' ').toStdString(), expected.join(u' ').toStdString());
        // Through the morning (the sample's 10:30 message included) only the user's item fires.
        clock.advance(std::chrono::hours(2));
        ASSERT_EQ(center.posted.size(), 1);
        EXPECT_EQ(center.posted[0].body, own.title);
    }
}

// With English running, every text the manager shows (buttons, titles, bodies around the user's
// own titles) is English; the Chinese ones are checked by the tests above.
TEST_F(NotificationManagerTest, NotificationsFollowTheRunningLanguage)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    NotificationManager manager({&center, &preferences, &clock, [](const AgentExecutionRun&) { return QStringLiteral("Qwen"); },
                                 [](const AgentExecutionRun&) { return QStringLiteral("Fix login"); }});
    manager.setExecutionResultNotificationEnabled(true);
    manager.setTimelineItemsProvider([&] {
        TimelineItem item;
        item.id = QStringLiteral("t");
        item.title = QStringLiteral("Write the weekly report");
        item.scheduledDate = clock.now().addSecs(60);
        return QList<TimelineItem>{item};
    });
    manager.setTaskRemindersEnabled(true);
    manager.rescheduleTaskReminders();
    settle();

    manager.notifyFirstReportReadyIfNeeded(QStringLiteral("Book the room"));
    ReleaseNote note;
    note.headline = QStringLiteral("Faster start");
    manager.notifyReleaseNotes(note);
    manager.notifyNewPendingSuggestions({QStringLiteral("Reply to Ann")});
    manager.notifyNewPendingSuggestions({QStringLiteral("Reply to Ann"), QStringLiteral("Book the room")});
    manager.notifyExecutionResultIfNeeded(runAt(QStringLiteral("R1"), S::failed), E::adapter);
    manager.notifyExecutionResultIfNeeded(runAt(QStringLiteral("R2"), S::partiallyCompleted, true), E::eventStream);
    clock.advance(std::chrono::minutes(1));

    using Texts = std::pair<QString, QString>;
    QList<Texts> shown;
    for (const LocalNotification& posted : center.posted)
        shown.append({posted.title, posted.body});
    EXPECT_EQ(shown, (QList<Texts>{
                         {QStringLiteral("Your first work report is ready"), QStringLiteral("Vesk has seen enough. Here is a suggestion for you: Book the room")},
                         {QStringLiteral("Vesk has been updated"), QStringLiteral("Faster start")},
                         {QStringLiteral("A new task to confirm"), QStringLiteral("“Reply to Ann” is waiting for you to confirm")},
                         {QStringLiteral("2 new tasks to confirm"), QStringLiteral("“Reply to Ann” and more: 2 tasks are waiting for you to confirm")},
                         {QStringLiteral("Dispatched run: Failed"), QStringLiteral("Fix login · handed to Qwen")},
                         {QStringLiteral("Qwen has returned a result (partly done)"), QStringLiteral("“Fix login”: Partly done. Click to view the result")},
                         {QStringLiteral("Task reminder"), QStringLiteral("Write the weekly report")},
                     }));
    QStringList buttons;
    for (const auto& actions : center.categories)
        for (const NotificationAction& action : actions)
            buttons.append(action.title);
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Open Run"), QStringLiteral("Retry"), QStringLiteral("Undo"), QStringLiteral("View Result")}));
}

TEST_F(NotificationManagerTest, ResponsesBringTheWindowForwardAndOpenThePage)
{
    auto manager = make();
    RecordingTarget target;
    manager->setResponseTarget(&target, &target);
    struct Case {
        QString action;
        QVariantMap payload;
        QStringList expected;
    };
    const QString execs = QStringLiteral("page %1").arg(int(NotificationPage::executions));
    const QString today = QStringLiteral("page %1").arg(int(NotificationPage::today));
    const QList<Case> cases{
        {QString(), {{QStringLiteral("route"), QStringLiteral("executions")}, {QStringLiteral("runId"), QStringLiteral("R1")}},
         {QStringLiteral("front"), execs, QStringLiteral("focus R1")}},
        {QString(), {{QStringLiteral("route"), QStringLiteral("today")}, {QStringLiteral("taskId"), QStringLiteral("T1")}},
         {QStringLiteral("front"), today, QStringLiteral("highlight T1")}},
        {QString(), {{QStringLiteral("route"), QStringLiteral("pending")}}, {QStringLiteral("front"), QStringLiteral("pending")}},
        {QString(), {{QStringLiteral("route"), 7}}, {QStringLiteral("front"), today}},
        {QString(), {}, {QStringLiteral("front"), today}},
        {QStringLiteral("vesk.exec.undo"), {{QStringLiteral("runId"), QStringLiteral("R1")}},
         {QStringLiteral("front"), QStringLiteral("undo R1"), execs, QStringLiteral("focus R1")}},
        {QStringLiteral("vesk.exec.undo"), {{QStringLiteral("runId"), QStringLiteral("gone")}}, {QStringLiteral("front"), execs}},
        {QStringLiteral("vesk.exec.retry"), {{QStringLiteral("runId"), QStringLiteral("R1")}},
         {QStringLiteral("front"), execs, QStringLiteral("retry R1"), QStringLiteral("focus R2")}},
    };
    for (const Case& c : cases) {
        target.calls.clear();
        center.respond(QStringLiteral("n"), c.action, c.payload);
        EXPECT_TRUE(target.calls.isEmpty());  // carried out on the next pass of the event loop
        settle();
        EXPECT_EQ(target.calls, c.expected) << c.action.toStdString() << " " << c.payload.value(QStringLiteral("route")).toString().toStdString();
    }

    // A run retried before focuses its successor instead of retrying again.
    target.calls.clear();
    target.successor = QStringLiteral("R9");
    center.respond(QStringLiteral("n"), QStringLiteral("vesk.exec.retry"), {{QStringLiteral("runId"), QStringLiteral("R1")}});
    settle();
    EXPECT_EQ(target.calls, (QStringList{QStringLiteral("front"), execs, QStringLiteral("focus R9")}));

    // Once the application state is gone, responses do nothing.
    target.calls.clear();
    manager->setResponseTarget(&target, nullptr);
    center.respond(QStringLiteral("n"), QString(), {});
    settle();
    EXPECT_TRUE(target.calls.isEmpty());
}

} // namespace
} // namespace vesk
