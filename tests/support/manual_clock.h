#pragma once

#include "core/base/clock.h"

#include <QDateTime>

#include <mutex>
#include <vector>

namespace vesk {

class Waker;

// A clock that moves only when the test says so. Sleepers wake, in deadline order, as advance()
// passes their deadlines; each sleeper runs inside advance() and sees monotonicNow() equal to its
// own deadline when it wakes. Main thread only.
class ManualClock final : public Clock {
public:
    // Starts at 2025-01-06T09:00:00Z wall time and at 1000 s monotonic time.
    ManualClock();
    explicit ManualClock(const QDateTime& start);
    ~ManualClock() override;

    QDateTime now() const override;
    MonotonicTime monotonicNow() const override;
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, std::stop_token token = {}) override;

    // Moves wall and monotonic time forward, waking every sleeper whose deadline is passed.
    void advance(std::chrono::milliseconds duration);
    // Sets the wall clock alone (as when the user changes the system time); monotonic time stays.
    void setNow(const QDateTime& time);
    // Number of coroutines currently sleeping on this clock.
    int sleeperCount() const;

private:
    struct Sleeper {
        MonotonicTime deadline;
        Waker* waker;
    };

    mutable std::mutex mutex_;
    QDateTime wall_;
    MonotonicTime monotonic_;
    std::vector<Sleeper> sleepers_;
};

} // namespace vesk
