#pragma once

#include "core/base/cancellation.h"
#include "core/base/clock.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vesk {

// What waiting on an operation the user may abandon gave: its value, its error, or neither when
// the user stopped the wait.
template <class T>
struct Abandonable {
    std::optional<T> value;
    std::exception_ptr error;

    bool abandoned() const { return !value && !error; }
};

namespace agent_waiting {

// One coroutine waits; wakers resume it as a queued call on the main thread, so a waker that is
// itself a coroutine finishes its own step before the waiter runs. A wake with nobody waiting is
// kept for the next wait.
class Wakeup {
public:
    void wake();
    auto wait()
    {
        struct Awaiter {
            Wakeup& wakeup;
            bool await_ready() const noexcept { return std::exchange(wakeup.pending_, false); }
            void await_suspend(std::coroutine_handle<> handle) noexcept { wakeup.waiter_ = handle; }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

private:
    std::coroutine_handle<> waiter_;
    bool pending_ = false;
};

template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    std::shared_ptr<Wakeup> wakeup;
};

template <class T>
QCoro::Task<void> runInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    outcome->wakeup->wake();
}

// Sleeps one watch interval and wakes the waiter; a stopped watch ends without waking it.
QCoro::Task<void> watchOnce(Clock& clock, std::chrono::milliseconds interval, std::stop_token token,
                            std::shared_ptr<Wakeup> wakeup, std::shared_ptr<bool> fired);

} // namespace agent_waiting

// Runs `operation` (which honours its stop token) and watches `isCancelled` every `interval` on
// `clock` while it runs. On a cancel the token is signalled and the operation's end awaited, its
// outcome dropped; an error while the user has cancelled also counts as abandoned. Returns only
// once the operation and the watch have both ended. Main thread.
template <class T>
QCoro::Task<Abandonable<T>> abandonable(std::function<QCoro::Task<T>(std::stop_token)> operation,
                                        std::function<bool()> isCancelled, Clock& clock,
                                        std::chrono::milliseconds interval)
{
    auto wakeup = std::make_shared<agent_waiting::Wakeup>();
    auto outcome = std::make_shared<agent_waiting::Outcome<T>>();
    outcome->wakeup = wakeup;
    std::stop_source stop;
    QCoro::Task<T> started = operation(stop.get_token());
    QCoro::Task<void> child = agent_waiting::runInto<T>(std::move(started), outcome);
    bool abandoned = false;
    while (!outcome->done) {
        std::stop_source watchStop;
        auto fired = std::make_shared<bool>(false);
        QCoro::Task<void> watcher = agent_waiting::watchOnce(clock, interval, watchStop.get_token(), wakeup, fired);
        co_await wakeup->wait();
        watchStop.request_stop();
        co_await std::move(watcher);
        if (!outcome->done && *fired && isCancelled()) {
            abandoned = true;
            stop.request_stop();
            break;
        }
    }
    co_await std::move(child);
    if (abandoned)
        co_return Abandonable<T>{};
    if (outcome->error) {
        if (isCancelled())
            co_return Abandonable<T>{};
        co_return Abandonable<T>{std::nullopt, outcome->error};
    }
    co_return Abandonable<T>{std::move(outcome->value), nullptr};
}

// `task`'s value, or CancellationError as soon as `token` stops; the task itself then runs on to
// its end unobserved (for operations that cannot be stopped, such as a tool host's call).
template <class T>
QCoro::Task<T> untilStopped(QCoro::Task<T> task, std::stop_token token)
{
    auto wakeup = std::make_shared<agent_waiting::Wakeup>();
    auto outcome = std::make_shared<agent_waiting::Outcome<T>>();
    outcome->wakeup = wakeup;
    auto child = std::make_unique<QCoro::Task<void>>(agent_waiting::runInto<T>(std::move(task), outcome));
    {
        std::stop_callback onStop(token, [wakeup] { wakeup->wake(); });
        while (!outcome->done && !token.stop_requested())
            co_await wakeup->wait();
    }
    if (!outcome->done)
        throw CancellationError(); // `child` is dropped here; the coroutine frees itself when it ends
    co_await std::move(*child);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

} // namespace vesk
