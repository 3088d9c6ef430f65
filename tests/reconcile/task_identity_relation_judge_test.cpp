#include "core/reconcile/task_identity_relation_judge.h"

#include "reconcile/test_doubles.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace vesk {
namespace {

using test::u;
using V = TaskIdentityVerdict;
using namespace std::chrono_literals;

TaskRelationQuery query(const char* observationTitle, const char* candidateTitle, std::optional<QString> hint = {})
{
    auto o = test::observation("o", observationTitle);
    o.projectID = u("Q3");
    return {o, test::item("t", candidateTitle), std::move(hint)};
}

class TaskIdentityRelationJudgeTest : public ::testing::Test {
protected:
    TaskReconciler::Judge make(std::optional<double> timeout)
    {
        return TaskIdentityRelationJudge::make(identity.judge(), timeout, onCall(), clock);
    }
    TaskIdentityRelationJudge::OnCall onCall()
    {
        return [this]() -> QCoro::Task<void> {
            ++hooks;
            co_return;
        };
    }
    // Lets queued wake-ups run without waiting for anything.
    static void drain()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    ManualClock clock;
    test::ScriptedIdentityJudge identity;
    int hooks = 0;
};

TEST_F(TaskIdentityRelationJudgeTest, VerdictsBecomeRelations)
{
    identity.byTitle = {{u("A"), V::same}, {u("B"), V::different}, {u("C"), V::uncertain}};
    QList<TaskIdentityJudge::JudgePair> seen;
    auto recording = [&](QList<TaskIdentityJudge::JudgePair> pairs, std::stop_token stop) {
        seen = pairs;
        return identity.judge()(std::move(pairs), stop);
    };
    const auto judge = TaskIdentityRelationJudge::make(recording, 8.0, onCall(), clock);
    const auto decisions = test::runTask(judge({query("x", "A", u("季度组")), query("y", "B"), query("z", "C")}));
    EXPECT_EQ(decisions, (QList<TaskRelationDecision>{{TaskRelation::same, std::nullopt, u("identity-judge: same")},
                                                      {TaskRelation::different, std::nullopt, u("identity-judge: different")},
                                                      {TaskRelation::unsure, std::nullopt, u("identity-judge: uncertain")}}));
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].a, query("x", "A").observation.identityFields());
    EXPECT_EQ(seen[0].b, query("x", "A").candidate.identityFields());
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(clock.sleeperCount(), 0); // the timer was cancelled, not waited out

    // No questions: nothing is called.
    EXPECT_TRUE(test::runTask(judge({})).isEmpty());
    EXPECT_EQ(identity.calls, 1);
    EXPECT_EQ(hooks, 1);
}

TEST_F(TaskIdentityRelationJudgeTest, TimeoutWaitsForTheCancelledJudge)
{
    identity.holds = true;
    identity.holdAfterStop = true; // ends only when released, even after the stop
    test::Started call(make(8.0)({query("x", "A")}));
    ASSERT_TRUE(test::spinUntil([&] { return identity.calls == 1; }));

    clock.advance(7999ms);
    drain();
    EXPECT_FALSE(identity.stopRequested);
    clock.advance(1ms);
    drain();
    EXPECT_TRUE(identity.stopRequested);
    EXPECT_FALSE(call.done()); // the judge has not ended yet

    identity.release();
    ASSERT_TRUE(call.settle());
    EXPECT_TRUE(identity.ended);
    try {
        call.result();
        ADD_FAILURE() << "no time-out";
    } catch (const TaskRelationJudgeError& error) {
        EXPECT_EQ(error, TaskRelationJudgeError::timedOut());
    }
    EXPECT_EQ(hooks, 0);
}

TEST_F(TaskIdentityRelationJudgeTest, AnAnswerWithinTheLimitEndsTheTimer)
{
    identity.holds = true;
    identity.byTitle = {{u("A"), V::same}};
    test::Started call(make(8.0)({query("x", "A")}));
    ASSERT_TRUE(test::spinUntil([&] { return identity.calls == 1; }));
    clock.advance(5s);
    identity.release();
    ASSERT_TRUE(call.settle());
    EXPECT_EQ(call.result().first().relation, TaskRelation::same);
    EXPECT_EQ(clock.sleeperCount(), 0);
    EXPECT_FALSE(identity.stopRequested);
}

TEST_F(TaskIdentityRelationJudgeTest, WithoutALimitNothingTimesOut)
{
    identity.holds = true;
    test::Started call(make(std::nullopt)({query("x", "A")}));
    ASSERT_TRUE(test::spinUntil([&] { return identity.calls == 1; }));
    clock.advance(std::chrono::hours(1));
    drain();
    EXPECT_FALSE(call.done());
    EXPECT_EQ(clock.sleeperCount(), 0);
    identity.release();
    ASSERT_TRUE(call.settle());
    EXPECT_EQ(call.result().size(), 1);
}

TEST_F(TaskIdentityRelationJudgeTest, LimitsOutsideTheRange)
{
    // Not a finite number: no limit at all.
    identity.holds = true;
    for (const double limit : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        test::Started call(make(limit)({query("x", "A")}));
        ASSERT_TRUE(test::spinUntil([&] { return identity.calls > 0 && !identity.ended; }));
        EXPECT_EQ(clock.sleeperCount(), 0);
        identity.release();
        ASSERT_TRUE(call.settle());
        EXPECT_EQ(call.result().size(), 1);
        identity.calls = 0;
    }

    // Negative: no time at all.
    test::Started call(make(-1.0)({query("x", "A")}));
    ASSERT_TRUE(test::spinUntil([&] { return identity.calls == 1; }));
    clock.advance(0ms);
    ASSERT_TRUE(call.settle());
    EXPECT_TRUE(identity.stopRequested);
    EXPECT_THROW(call.result(), TaskRelationJudgeError);
}

TEST_F(TaskIdentityRelationJudgeTest, FailuresAndCounts)
{
    // Three verdicts for two questions: the hook runs, then the count fails the call.
    auto tooMany = [](QList<TaskIdentityJudge::JudgePair>, std::stop_token) -> QCoro::Task<QList<V>> {
        co_return QList<V>{V::same, V::same, V::same};
    };
    try {
        test::runTask(TaskIdentityRelationJudge::make(tooMany, 8.0, onCall(), clock)({query("x", "A"), query("y", "B")}));
        ADD_FAILURE() << "no count mismatch";
    } catch (const TaskRelationJudgeError& error) {
        EXPECT_EQ(error, TaskRelationJudgeError::countMismatch(2, 3));
    }
    EXPECT_EQ(hooks, 1);

    // The judge's own error passes through unchanged, without the hook, with and without a limit.
    auto failing = [](QList<TaskIdentityJudge::JudgePair>, std::stop_token) -> QCoro::Task<QList<V>> {
        throw std::runtime_error("provider down");
        co_return QList<V>{};
    };
    for (const auto timeout : {std::optional<double>(8.0), std::optional<double>()}) {
        try {
            test::runTask(TaskIdentityRelationJudge::make(failing, timeout, onCall(), clock)({query("x", "A")}));
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "provider down");
        }
    }
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(clock.sleeperCount(), 0);
}

} // namespace
} // namespace vesk
