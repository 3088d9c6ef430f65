#pragma once

#include "core/base/clock.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace vesk {

// Time as seen by work that blocks its own thread (a delivery job on a pool thread): its pauses
// and its bounded waits for other threads. Tests substitute a clock whose pauses pass at once.
// Any thread.
class BlockingClock {
public:
    virtual ~BlockingClock() = default;

    virtual MonotonicTime monotonicNow() const = 0;
    // Blocks the calling thread for `duration`.
    virtual void sleep(std::chrono::milliseconds duration) = 0;
    // Waits on `condition` (with `lock` held on entry and on return) until `ready()` holds or
    // `timeout` has passed; true when ready.
    virtual bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                         const std::function<bool()>& ready, std::chrono::milliseconds timeout) = 0;
};

// The real clock: steady_clock and the thread's own sleeps and waits.
BlockingClock& systemBlockingClock();

} // namespace vesk
