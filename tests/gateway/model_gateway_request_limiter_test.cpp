#include "core/base/cancellation.h"
#include "core/gateway/model_gateway_dispatch_gate.h"
#include "core/gateway/model_gateway_request_limiter.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace vesk {
namespace {

// One caller of acquire(): when it got its slot (monotonic time) or that it was cancelled.
struct Caller {
    bool done = false;
    bool cancelled = false;
    MonotonicTime startedAt{};
    std::stop_source stop;
};

class LimiterTest : public ::testing::Test {
protected:
    // Callers still queued or sleeping are cancelled so that no coroutine outlives the test.
    void TearDown() override
    {
        for (auto& caller : callers_)
            caller->stop.request_stop();
        settle();
    }

    std::shared_ptr<Caller> start()
    {
        auto caller = std::make_shared<Caller>();
        callers_.push_back(caller);
        tasks_.push_back(run(caller));
        settle();
        return caller;
    }

    std::shared_ptr<Caller> startCancelled()
    {
        auto caller = std::make_shared<Caller>();
        caller->stop.request_stop();
        callers_.push_back(caller);
        tasks_.push_back(run(caller));
        settle();
        return caller;
    }

    // Delivers queued wake-ups so resumed callers run before the test looks.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    void advance(std::chrono::milliseconds step)
    {
        clock_.advance(step);
        settle();
    }

    MonotonicTime since(const Caller& caller) const { return caller.startedAt - origin_; }

    ManualClock clock_;
    ModelGatewayRequestLimiter limiter_{clock_};
    MonotonicTime origin_ = clock_.monotonicNow();

private:
    QCoro::Task<void> run(std::shared_ptr<Caller> caller)
    {
        try {
            co_await limiter_.acquire(caller->stop.get_token());
            caller->startedAt = clock_.monotonicNow();
        } catch (const CancellationError&) {
            caller->cancelled = true;
        }
        caller->done = true;
    }

    std::vector<std::shared_ptr<Caller>> callers_;
    std::vector<QCoro::Task<void>> tasks_;
};

TEST_F(LimiterTest, ThreeCallersStartSpacedAndTheThirdWaitsForARelease)
{
    auto first = start();
    auto second = start();
    auto third = start();

    EXPECT_TRUE(first->done);
    EXPECT_EQ(since(*first), 0ms);
    EXPECT_FALSE(second->done);
    EXPECT_EQ(limiter_.activeCount(), 2);
    EXPECT_EQ(limiter_.waiterCount(), 1);

    advance(3099ms);
    EXPECT_FALSE(second->done);
    advance(1ms);
    ASSERT_TRUE(second->done);
    EXPECT_EQ(since(*second), 3100ms);

    // Long after the spacing, the third still waits: both slots are held.
    advance(10s);
    EXPECT_FALSE(third->done);

    limiter_.release();
    settle();
    ASSERT_TRUE(third->done);
    EXPECT_FALSE(third->cancelled);
    EXPECT_GE(since(*third), 6200ms);
    EXPECT_EQ(limiter_.activeCount(), 2);
    EXPECT_EQ(limiter_.waiterCount(), 0);
}

TEST_F(LimiterTest, ThirdCallerReleasedEarlyStillKeepsTheSpacing)
{
    auto first = start();
    auto second = start();
    auto third = start();
    limiter_.release(); // the first finishes at once; its slot passes to the third
    settle();
    EXPECT_FALSE(third->done);
    advance(6199ms);
    EXPECT_TRUE(second->done);
    EXPECT_FALSE(third->done);
    advance(1ms);
    ASSERT_TRUE(third->done);
    EXPECT_EQ(since(*third), 6200ms);
}

TEST_F(LimiterTest, RequestLongAfterThePreviousStartsAtOnce)
{
    auto first = start();
    limiter_.release();
    advance(10s);
    auto second = start();
    ASSERT_TRUE(second->done);
    EXPECT_EQ(since(*second), 10s);
    limiter_.release();
    auto third = start();
    EXPECT_FALSE(third->done);
    advance(3100ms);
    ASSERT_TRUE(third->done);
    EXPECT_EQ(since(*third), 13100ms);
}

TEST_F(LimiterTest, SettingTheWallClockBackDoesNotDelayRequests)
{
    auto first = start();
    limiter_.release();
    clock_.setNow(clock_.now().addSecs(-3600));
    auto second = start();
    EXPECT_FALSE(second->done);
    advance(3100ms);
    ASSERT_TRUE(second->done);
    EXPECT_EQ(since(*second), 3100ms);

    // And setting it forward does not let a request jump the spacing.
    limiter_.release();
    clock_.setNow(clock_.now().addSecs(7200));
    auto third = start();
    EXPECT_FALSE(third->done);
    advance(3100ms);
    EXPECT_TRUE(third->done);
}

TEST_F(LimiterTest, CancelledWaiterLeavesAtOnceAndTheNextWaiterIsServed)
{
    auto first = start();
    auto second = start();
    auto queuedA = start();
    auto queuedB = start();
    EXPECT_EQ(limiter_.waiterCount(), 2);

    queuedA->stop.request_stop();
    settle();
    EXPECT_TRUE(queuedA->done);
    EXPECT_TRUE(queuedA->cancelled);
    EXPECT_EQ(limiter_.activeCount(), 2);
    EXPECT_EQ(limiter_.waiterCount(), 1);

    advance(3100ms);
    limiter_.release();
    settle();
    advance(3100ms);
    ASSERT_TRUE(queuedB->done);
    EXPECT_FALSE(queuedB->cancelled);
    EXPECT_EQ(limiter_.activeCount(), 2);
}

TEST_F(LimiterTest, AlreadyCancelledCallerNeverQueues)
{
    auto first = start();
    auto second = start();
    auto late = startCancelled();
    EXPECT_TRUE(late->done);
    EXPECT_TRUE(late->cancelled);
    EXPECT_EQ(limiter_.waiterCount(), 0);
    EXPECT_EQ(limiter_.activeCount(), 2);
}

TEST_F(LimiterTest, HolderCancelledDuringSpacingHandsItsSlotOn)
{
    auto first = start();
    auto sleeper = start(); // admitted, sleeping until 3.1 s
    auto waiter = start();
    EXPECT_EQ(clock_.sleeperCount(), 1);

    advance(1s);
    sleeper->stop.request_stop();
    settle();
    ASSERT_TRUE(sleeper->done);
    EXPECT_TRUE(sleeper->cancelled);
    EXPECT_EQ(limiter_.activeCount(), 2); // the slot went to the waiter
    EXPECT_EQ(limiter_.waiterCount(), 0);

    // The cancelled caller's start (3.1 s) stays reserved: the waiter starts 3.1 s after it.
    advance(5199ms);
    EXPECT_FALSE(waiter->done);
    advance(1ms);
    ASSERT_TRUE(waiter->done);
    EXPECT_EQ(since(*waiter), 6200ms);
}

TEST_F(LimiterTest, ReleaseWithTwoWaitersResumesOnlyTheOldest)
{
    auto first = start();
    auto second = start();
    auto oldest = start();
    auto younger = start();
    advance(20s);
    limiter_.release();
    settle();
    EXPECT_TRUE(oldest->done);
    EXPECT_FALSE(younger->done);
    EXPECT_EQ(limiter_.activeCount(), 2);
    EXPECT_EQ(limiter_.waiterCount(), 1);
}

TEST_F(LimiterTest, EveryReleaseMatchesOneAcquire)
{
    auto first = start();
    auto second = start();
    advance(3100ms);
    limiter_.release();
    limiter_.release();
    EXPECT_EQ(limiter_.activeCount(), 0);
    limiter_.release(); // unmatched: ignored, the count never goes below zero
    EXPECT_EQ(limiter_.activeCount(), 0);
}

TEST(DispatchGateTest, TransitionChecksTheExpectedRevision)
{
    ModelGatewayDispatchGate gate;
    gate.suspend();
    EXPECT_EQ(gate.revision(), 1);
    EXPECT_FALSE(gate.isCurrent(1));

    EXPECT_THROW(gate.transition(true, true, 0), CancellationError);
    EXPECT_EQ(gate.revision(), 1);
    EXPECT_FALSE(gate.allowed());

    gate.transition(true, true, 1);
    EXPECT_EQ(gate.revision(), 2);
    EXPECT_TRUE(gate.isCurrent(2));
    EXPECT_NO_THROW(gate.checkCurrent(2));
}

TEST(DispatchGateTest, AnOldRevisionNeverBecomesCurrentAgain)
{
    ModelGatewayDispatchGate gate;
    gate.transition(true, true, std::nullopt);
    gate.transition(true, true, std::nullopt);
    gate.transition(true, true, std::nullopt);
    gate.transition(true, true, std::nullopt);
    ASSERT_EQ(gate.revision(), 4);
    gate.suspend(); // 5, closed
    EXPECT_THROW(gate.checkCurrent(4), CancellationError);
    gate.transition(true, false, std::nullopt); // reopened at 5
    EXPECT_THROW(gate.checkCurrent(4), CancellationError);
    EXPECT_NO_THROW(gate.checkCurrent(5));
}

} // namespace
} // namespace vesk
