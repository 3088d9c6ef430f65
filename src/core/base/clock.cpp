#include "core/base/clock.h"

#include "core/base/cancellation.h"

namespace vesk {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

MonotonicTime SystemClock::monotonicNow() const
{
    return std::chrono::duration_cast<MonotonicTime>(std::chrono::steady_clock::now().time_since_epoch());
}

QCoro::Task<void> SystemClock::sleep(std::chrono::milliseconds duration, std::stop_token token)
{
    return sleepFor(duration, std::move(token));
}

Clock& systemClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace vesk
