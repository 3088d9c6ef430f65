#include "core/tools/conversation_review_tracker.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

using Task = ConversationReviewTracker::Task;
using Result = ConversationReviewTracker::ConfirmResult;

const Result kSuccess{Result::Case::success, {}};
const Result kAlready{Result::Case::alreadyDispatched, {}};
const Result kNotFound{Result::Case::reviewNotFound, {}};
const Result kInvalidated{Result::Case::invalidated, QStringLiteral("核对期间任务内容或目标 Agent 发生变化，旧核对已失效，请重新核对。")};

const QList<Task> kTasks{{QStringLiteral("a1"), QStringLiteral("写周报"), QString()},
                         {QStringLiteral("b2"), QStringLiteral("整理资料"), QStringLiteral("下午")}};

} // namespace

TEST(ConversationReviewTracker, ComposesTheReviewAndItsFingerprint)
{
    ConversationReviewTracker tracker;
    const auto review = tracker.createReview(QStringLiteral("r1"), QStringLiteral("X"), kTasks, false);
    EXPECT_EQ(review.fullContent, QStringLiteral("【目标 Agent】X\n【任务列表】\n- 写周报\n- 整理资料（下午）\n【自动提交】需手动按回车"));
    EXPECT_EQ(review.tasksCount, 2);
    EXPECT_EQ(ConversationReviewTracker::fingerprint(kTasks, QStringLiteral("X")), QStringLiteral("a1:写周报:|b2:整理资料:下午@X"));

    const auto spaced = tracker.createReview(QStringLiteral("r2"), QStringLiteral("Y"),
                                             {kTasks.at(0), kTasks.at(0), {QStringLiteral("c"), QStringLiteral("空格"), QStringLiteral(" ")}},
                                             true);
    EXPECT_EQ(spaced.fullContent, QStringLiteral("【目标 Agent】Y\n【任务列表】\n- 写周报\n- 写周报\n- 空格（ ）\n【自动提交】支持"));
    EXPECT_EQ(spaced.tasksCount, 3);
    EXPECT_EQ(tracker.createReview(QStringLiteral("r3"), QStringLiteral("Z"), {}, true).fullContent,
              QStringLiteral("【目标 Agent】Z\n【任务列表】\n\n【自动提交】支持"));
}

TEST(ConversationReviewTracker, ConfirmsOnlyAnUnchangedOpenReviewOnce)
{
    ConversationReviewTracker tracker;
    EXPECT_EQ(tracker.confirmReview(QStringLiteral("r1"), kTasks, QStringLiteral("X")), kNotFound);
    tracker.createReview(QStringLiteral("r1"), QStringLiteral("X"), kTasks, false);

    QList<Task> changedDetail = kTasks;
    changedDetail[1].detail = QStringLiteral("下午 ");
    const QList<Task> reordered{kTasks.at(1), kTasks.at(0)};
    EXPECT_EQ(tracker.confirmReview(QStringLiteral("r1"), changedDetail, QStringLiteral("X")), kInvalidated);
    EXPECT_EQ(tracker.confirmReview(QStringLiteral("r1"), reordered, QStringLiteral("X")), kInvalidated);
    EXPECT_EQ(tracker.confirmReview(QStringLiteral("r1"), kTasks, QStringLiteral("Y")), kInvalidated);
    EXPECT_EQ(tracker.confirmReview(QStringLiteral("other"), kTasks, QStringLiteral("X")), kNotFound);
    EXPECT_EQ(tracker.confirmReview(QStringLiteral("r1"), kTasks, QStringLiteral("X")), kSuccess);
    EXPECT_EQ(tracker.confirmReview(QStringLiteral("r1"), kTasks, QStringLiteral("X")), kAlready);

    // A new review replaces the open one; a dispatched identifier stays dispatched whatever it holds.
    tracker.createReview(QStringLiteral("r2"), QStringLiteral("X"), kTasks, false);
    EXPECT_EQ(tracker.confirmReview(QStringLiteral("r1"), kTasks, QStringLiteral("X")), kAlready);
    tracker.createReview(QStringLiteral("r3"), QStringLiteral("X"), kTasks, false);
    EXPECT_EQ(tracker.confirmReview(QStringLiteral("r2"), kTasks, QStringLiteral("X")), kNotFound);
    tracker.createReview(QStringLiteral("r1"), QStringLiteral("W"), {}, false);
    EXPECT_EQ(tracker.confirmReview(QStringLiteral("r1"), {}, QStringLiteral("W")), kAlready);
}
