#include "core/analysis/live_batch_policy.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vesk {

bool LiveBatchPolicy::shouldFlush(int count, double elapsed, bool recordingStopped)
{
    if (count < 1)
        return false;
    // A NaN compares false, so it never reaches the wait limit.
    return elapsed >= maxWait || count >= maxCount || recordingStopped;
}

namespace {

std::int64_t windowIndex(const QDateTime& time, const QDateTime& sessionStart, double windowSeconds)
{
    double offset = static_cast<double>(sessionStart.msecsTo(time)) / 1000.0;
    if (!time.isValid() || !sessionStart.isValid() || std::isnan(offset) || offset < 0)
        offset = 0;
    const double index = offset / windowSeconds;
    // The offset is never negative, so truncation is the floor; clamp before converting so a huge
    // quotient cannot overflow the conversion.
    if (index >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(index);
}

} // namespace

bool LiveBatchPolicy::crossesWindow(const QDateTime& first, const QDateTime& next, const QDateTime& sessionStart,
                                    double windowSeconds)
{
    if (!(windowSeconds > 0))
        return false;
    return windowIndex(first, sessionStart, windowSeconds) < windowIndex(next, sessionStart, windowSeconds);
}

} // namespace vesk
