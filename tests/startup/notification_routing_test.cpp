#include "core/startup/notification_policy.h"
#include "core/startup/notification_routing.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using A = NotificationIntentAction;
using R = NotificationIntentRoute;
using Status = AgentExecutionStatus;
using Source = AgentExecutionEvidenceSource;

TEST(NotificationRouteResolverTest, ResolvesResponsesToIntents)
{
    const QString tap = NotificationActionID::defaultTap;
    const std::optional<QString> id = QStringLiteral("E1");
    struct Case {
        QString action;
        std::optional<QString> route;
        NotificationIntent expected;
    };
    const QList<Case> cases{
        {tap, QStringLiteral("today"), {A::focusTask, R::today, id}},
        {tap, std::nullopt, {A::focusTask, R::today, id}},
        {tap, QStringLiteral("Executions"), {A::focusTask, R::today, id}},
        {tap, QStringLiteral("executions"), {A::openRun, R::executions, id}},
        {tap, QStringLiteral("report"), {A::openReport, R::report, std::nullopt}},
        {tap, QStringLiteral("pending"), {A::focusPending, R::pending, id}},
        {tap, QStringLiteral("whatsNew"), {A::openReleaseNotes, R::whatsNew, std::nullopt}},
        {QStringLiteral("vesk.exec.retry"), QStringLiteral("report"), {A::retry, R::executions, id}},
        {QStringLiteral("vesk.exec.undo"), std::nullopt, {A::undo, R::executions, id}},
        {QStringLiteral("vesk.exec.openRun"), QStringLiteral("pending"), {A::openRun, R::executions, id}},
        {QStringLiteral("vesk.exec.Undo"), QStringLiteral("pending"), {A::unknown, R::pending, id}},
        {QString(), QStringLiteral("report"), {A::unknown, R::report, id}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotificationRouteResolver::resolve(c.action, c.route, id), c.expected)
            << c.action.toStdString() << " " << c.route.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(NotificationRouteResolverTest, RawValuesAreExact)
{
    EXPECT_EQ(notificationIntentActionFromRaw(QStringLiteral("focusPending")), A::focusPending);
    EXPECT_EQ(notificationIntentActionFromRaw(QStringLiteral("FocusPending")), std::nullopt);
    EXPECT_EQ(toRaw(A::openReleaseNotes), QStringLiteral("openReleaseNotes"));
    EXPECT_EQ(notificationIntentRouteFromRaw(QStringLiteral("whatsNew")), R::whatsNew);
    EXPECT_EQ(notificationIntentRouteFromRaw(QStringLiteral("Today")), std::nullopt);
}

TEST(NotificationPolicyTest, DecidesWhichSettledRunsAreAnnounced)
{
    struct Case {
        Status status;
        Source source;
        bool hasResult;
        bool expected;
    };
    const QList<Case> cases{
        {Status::failed, Source::userVerification, false, false},
        {Status::failed, Source::userAction, false, false},
        {Status::failed, Source::adapter, false, true},
        {Status::cancelled, Source::restoredState, false, true},
        {Status::resultUnknown, Source::httpResponse, false, true},
        {Status::completed, Source::eventStream, false, false},
        {Status::completed, Source::eventStream, true, true},
        {Status::partiallyCompleted, Source::localDatabase, true, true},
        {Status::completed, Source::httpResponse, true, false},
        {Status::completed, Source::adapter, true, false},
        {Status::verified, Source::eventStream, true, false},
        {Status::running, Source::eventStream, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotificationPolicy::shouldNotifyExecutionResult(c.status, c.source, c.hasResult), c.expected)
            << toRaw(c.status).toStdString() << " " << toRaw(c.source).toStdString();
}

TEST(NotificationPolicyTest, ComposesExecutionResultTexts)
{
    const auto failed = NotificationPolicy::executionResultCopy(Status::failed, QStringLiteral("  "), QString());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->title, QStringLiteral("派发执行：") + displayName(Status::failed));
    EXPECT_EQ(failed->body, QStringLiteral("交给 执行目标"));

    const auto unknown =
        NotificationPolicy::executionResultCopy(Status::resultUnknown, QStringLiteral(" Qoder "), QStringLiteral("修复登录"));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->body, QStringLiteral("修复登录 · 交给 Qoder"));

    const auto partial = NotificationPolicy::executionResultCopy(Status::partiallyCompleted, QStringLiteral("Qoder"),
                                                                 QStringLiteral("修复登录"));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->title, QStringLiteral("Qoder 已返回结果（部分完成）"));
    EXPECT_EQ(partial->body, QStringLiteral("「修复登录」部分完成，点击查看结果"));

    const auto done = NotificationPolicy::executionResultCopy(Status::completed, QString(), QString());
    ASSERT_TRUE(done);
    EXPECT_EQ(done->title, QStringLiteral("三方 Agent 已返回结果"));
    EXPECT_EQ(done->body, QStringLiteral("已完成，点击查看结果"));

    EXPECT_FALSE(NotificationPolicy::executionResultCopy(Status::verified, QStringLiteral("Qoder"), QString()));
}

TEST(NotificationPolicyTest, ClipsLongTextsByPerceivedCharacters)
{
    // A flag is one perceived character made of two code points (four UTF-16 units).
    const QString flag = QStringLiteral("🇨🇳");
    QString sixty;
    for (int i = 0; i < 60; ++i)
        sixty += flag;
    EXPECT_EQ(NotificationPolicy::clipped(QStringLiteral(" ") + sixty + QStringLiteral("\n")), sixty);
    EXPECT_EQ(NotificationPolicy::clipped(sixty + QStringLiteral("a")), sixty + QStringLiteral("…"));
}

TEST(NotificationPolicyTest, ComposesPendingNotice)
{
    EXPECT_FALSE(NotificationPolicy::pendingNotice({QStringLiteral(" "), QString(), QStringLiteral("\n")}));
    const auto single = NotificationPolicy::pendingNotice({QStringLiteral(" 写周报"), QStringLiteral("写周报 ")});
    ASSERT_TRUE(single);
    EXPECT_EQ(*single, (NotificationCopy{QStringLiteral("有新的待确认任务"), QStringLiteral("「写周报」等你确认")}));
    const auto several = NotificationPolicy::pendingNotice(
        {QString(), QStringLiteral("写周报"), QStringLiteral("回邮件 %1"), QStringLiteral("写周报"), QStringLiteral("订会议室")});
    ASSERT_TRUE(several);
    EXPECT_EQ(*several,
              (NotificationCopy{QStringLiteral("有 3 项新的待确认任务"), QStringLiteral("「写周报」等 3 项待你确认")}));
    // A title that looks like a placeholder stays as written.
    const auto placeholder = NotificationPolicy::pendingNotice({QStringLiteral("回邮件 %1"), QStringLiteral("b")});
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->body, QStringLiteral("「回邮件 %1」等 2 项待你确认"));
}

} // namespace
} // namespace vesk
