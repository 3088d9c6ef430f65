#pragma once

#include "core/base/worker_pool.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>

namespace vesk::test {

// Runs a task on this thread's event loop, moving the settable clock on by `step` whenever
// something sleeps on it, no other event is waiting and no task runs or waits on any of the
// application's pools (WorkerPool::anyBusy: a desktop call on a pool takes none of the loop's
// time), until the task ends. Returns its result or rethrows its exception; TaskTimeout when it is
// still running after the real-time guard.
template <class T>
T driveTask(QCoro::Task<T> task, ManualClock& clock, std::chrono::milliseconds step = std::chrono::milliseconds(100),
            std::chrono::milliseconds guard = std::chrono::seconds(60))
{
    struct State {
        bool done = false;
        std::exception_ptr failure;
        std::optional<T> result;
    };
    auto state = std::make_shared<State>();
    auto wrapper = [](QCoro::Task<T> inner, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            s->result.emplace(co_await std::move(inner));
        } catch (...) {
            s->failure = std::current_exception();
        }
        s->done = true;
    };
    auto running = wrapper(std::move(task), state);
    QDeadlineTimer deadline(guard);
    while (!state->done) {
        if (deadline.hasExpired())
            throw TaskTimeout();
        if (clock.sleeperCount() > 0 && !WorkerPool::anyBusy()) {
            QCoreApplication::processEvents();
            if (!state->done && clock.sleeperCount() > 0 && !WorkerPool::anyBusy())
                clock.advance(step);
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        }
    }
    if (state->failure)
        std::rethrow_exception(state->failure);
    return std::move(*state->result);
}

// The same for a condition: spins and moves the clock until it holds.
template <class Condition>
bool driveUntil(Condition condition, ManualClock& clock, std::chrono::milliseconds step = std::chrono::milliseconds(100),
                std::chrono::milliseconds guard = std::chrono::seconds(60))
{
    QDeadlineTimer deadline(guard);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        if (clock.sleeperCount() > 0 && !WorkerPool::anyBusy()) {
            QCoreApplication::processEvents();
            if (!condition() && clock.sleeperCount() > 0 && !WorkerPool::anyBusy())
                clock.advance(step);
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        }
    }
    return true;
}

} // namespace vesk::test
