#include "core/base/cancellation.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vesk;
using namespace std::chrono_literals;

TEST(SleepFor, WaitsOnTheEventLoopAndStopsEarly)
{
    QElapsedTimer elapsed;
    elapsed.start();
    test::runTask(sleepFor(30ms));
    EXPECT_GE(elapsed.elapsed(), 28);

    std::stop_source source;
    QTimer::singleShot(20ms, [&] { source.request_stop(); });
    elapsed.restart();
    EXPECT_THROW(test::runTask(sleepFor(10s, source.get_token())), CancellationError);
    EXPECT_LT(elapsed.elapsed(), 5000);

    EXPECT_THROW(test::runTask(sleepFor(0ms, source.get_token())), CancellationError) << "already stopped";
}

TEST(ManualClock, WakesSleepersInDeadlineOrderAsTimeAdvances)
{
    ManualClock clock;
    const auto start = clock.monotonicNow();
    std::vector<int> order;
    auto sleeper = [&](int id, std::chrono::milliseconds d) -> QCoro::Task<void> {
        co_await clock.sleep(d);
        order.push_back(id);
        EXPECT_EQ(clock.monotonicNow() - start, d) << "a sleeper wakes at its own deadline";
    };
    auto a = sleeper(1, 3000ms);
    auto b = sleeper(2, 1000ms);
    auto c = sleeper(3, 2000ms);
    EXPECT_EQ(clock.sleeperCount(), 3);

    clock.advance(1500ms);
    EXPECT_EQ(order, (std::vector<int>{2}));
    clock.advance(5000ms);
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(clock.monotonicNow() - start, 6500ms);
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST(ManualClock, WallClockJumpsLeaveMonotonicTimeAlone)
{
    ManualClock clock;
    const auto mono = clock.monotonicNow();
    const QDateTime wall = clock.now();
    clock.setNow(wall.addSecs(-3600));
    EXPECT_EQ(clock.now(), wall.addSecs(-3600));
    EXPECT_EQ(clock.monotonicNow(), mono);
    clock.advance(2s);
    EXPECT_EQ(clock.now(), wall.addSecs(-3598));
}

TEST(ManualClock, StoppedSleeperEndsWithCancellation)
{
    ManualClock clock;
    std::stop_source source;
    bool cancelled = false;
    auto sleeper = [&]() -> QCoro::Task<void> {
        try {
            co_await clock.sleep(10s, source.get_token());
        } catch (const CancellationError&) {
            cancelled = true;
        }
    };
    auto task = sleeper();
    source.request_stop();
    ASSERT_TRUE(test::spinUntil([&] { return cancelled; }));
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST(Log, PrintsTaggedLinesToTheCapture)
{
    LogCapture outer;
    {
        LogCapture inner;
        logLine("Gateway", "refresh failed");
        EXPECT_EQ(inner.lines(), QStringList{"[Gateway] refresh failed"});
    }
    logLine("Capture", "frame 3");
    EXPECT_EQ(outer.lines(), QStringList{"[Capture] frame 3"});
}
