#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <memory>
#include <stop_token>
#include <vector>

namespace vesk {

// A one-shot gate that any number of coroutines await: QCoro tasks allow one awaiter each, but a
// queued turn is awaited by the next turn of its session, by a resumed turn and by tests. Opening
// resumes the waiters inline, in the order they arrived; a latch awaited after it opened does not
// suspend. Main thread only.
class TurnLatch {
public:
    bool isOpen() const { return open_; }
    // Idempotent. A waiter may release the last other reference to the latch: the waiters are
    // taken out before any of them runs.
    void open();

    struct Awaiter {
        std::shared_ptr<TurnLatch> latch;
        bool await_ready() const noexcept { return !latch || latch->open_; }
        void await_suspend(std::coroutine_handle<> handle) { latch->waiters_.push_back(handle); }
        void await_resume() const noexcept {}
    };

private:
    bool open_ = false;
    std::vector<std::coroutine_handle<>> waiters_;
};

// Opens its latch when it goes out of scope, so that a coroutine's waiters are released on every
// way out of it, a return before the work included.
struct LatchOpener {
    std::shared_ptr<TurnLatch> latch;
    ~LatchOpener() { latch->open(); }
};

// `co_await awaitLatch(latch)`: keeps the latch alive while suspended; an empty pointer is ready.
QCoro::Task<void> awaitLatch(std::shared_ptr<TurnLatch> latch);

// The handle of one queued turn: the latch its task opens when it has finished (bookkeeping
// included) and the stop source a stop request uses. Compared by identity; dropping it neither
// cancels nor finishes the turn.
struct TurnHandle {
    std::shared_ptr<TurnLatch> task = std::make_shared<TurnLatch>();
    std::stop_source stop;
};

} // namespace vesk
