#include "support/analysis_test_support.h"

#include "core/base/worker_pool.h"
#include "support/manual_clock.h"

#include <QCoro/QCoroTask>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// Sleeps on `clock` for a tenth of a second, then says whether `work` had ended by then.
QCoro::Task<void> wakeAfterATenth(ManualClock* clock, const std::atomic_bool* work, bool* woke, bool* workEnded)
{
    co_await clock->sleep(100ms);
    *workEnded = work->load();
    *woke = true;
}

// While a task of the application's runs or waits for a thread on one of its pools, however idle
// the event loop's turns meanwhile, the clock the drivers move stands still (half a second of file
// work must take no time of the application's day), and what the test waits for is not asked (it
// may read a file the task is writing).
TEST(ClockDriversTest, TheClockStandsStillWhileAPoolHoldsWork)
{
    const auto halfASecond = [] { QThread::msleep(500); };
    struct Case {
        const char* name;
        // Starts the work; `ended` is set when all of it is done.
        std::function<void(WorkerPool& own, std::atomic_bool& ended)> start;
    };
    const QList<Case> cases{
        {"a task running on an application's pool",
         [&](WorkerPool& own, std::atomic_bool& ended) {
             own.start([&] {
                 halfASecond();
                 ended = true;
             });
         }},
        {"a task waiting for the thread of a pool that runs another",
         [&](WorkerPool& own, std::atomic_bool& ended) {
             own.setMaxThreadCount(1);
             own.start(halfASecond);
             own.start([&] { ended = true; });
         }},
        {"a task on the shared pool",
         [&](WorkerPool&, std::atomic_bool& ended) {
             QThreadPool::globalInstance()->start([&] {
                 halfASecond();
                 ended = true;
             });
         }},
    };
    using Driver = std::function<bool(ManualClock&, std::function<bool()>)>;
    const QList<std::pair<const char*, Driver>> drivers{
        {"driveWhenIdle", [](ManualClock& clock, std::function<bool()> done) { return test::driveWhenIdle(clock, done); }},
        {"driveWithClock", [](ManualClock& clock, std::function<bool()> done) { return test::driveWithClock(clock, done); }},
    };
    for (const auto& [driverName, drive] : drivers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(driverName) + ": " + c.name);
            ManualClock clock;
            WorkerPool own;
            std::atomic_bool ended = false;
            bool woke = false;
            bool endedFirst = false;
            QCoro::Task<void> sleeper = wakeAfterATenth(&clock, &ended, &woke, &endedFirst);
            c.start(own, ended);
            bool askedDuringTheWork = false;
            ASSERT_TRUE(drive(clock, [&] {
                askedDuringTheWork = askedDuringTheWork || !ended;
                return woke;
            }));
            EXPECT_TRUE(endedFirst) << "the clock moved while the work ran";
            EXPECT_FALSE(askedDuringTheWork);
            own.waitForDone();
            QThreadPool::globalInstance()->waitForDone();
        }
    }
}

} // namespace
} // namespace vesk
