#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <chrono>
#include <stop_token>

namespace vesk {

// Monotonic time since an arbitrary, fixed origin. Only differences are meaningful.
using MonotonicTime = std::chrono::nanoseconds;

// Source of wall and monotonic time, and of waits measured on the monotonic clock.
// Objects that depend on time take a Clock& so that tests can drive time by hand.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time in UTC. May jump when the user changes the system time.
    virtual QDateTime now() const = 0;
    // Never goes backwards; use it for spacing, cooldowns and timeouts.
    virtual MonotonicTime monotonicNow() const = 0;
    // Suspends for `duration` of monotonic time; ends early with CancellationError when the token
    // stops. Must be awaited on a thread with a Qt event loop.
    virtual QCoro::Task<void> sleep(std::chrono::milliseconds duration, std::stop_token token = {}) = 0;
};

// The real clock: QDateTime::currentDateTimeUtc, std::chrono::steady_clock and QTimer.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    MonotonicTime monotonicNow() const override;
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, std::stop_token token = {}) override;
};

// The process-wide real clock.
Clock& systemClock();

} // namespace vesk
