#include "support/manual_clock.h"

#include "core/base/cancellation.h"
#include "core/base/waker.h"

#include <QCoro/QCoroSignal>
#include <QCoreApplication>
#include <QTimeZone>

#include <algorithm>

namespace vesk {

ManualClock::ManualClock()
    : ManualClock(QDateTime(QDate(2025, 1, 6), QTime(9, 0), QTimeZone::utc()))
{
}

ManualClock::ManualClock(const QDateTime& start)
    : wall_(start.toUTC())
    , monotonic_(std::chrono::seconds(1000))
{
}

ManualClock::~ManualClock() = default;

QDateTime ManualClock::now() const
{
    std::lock_guard lock(mutex_);
    return wall_;
}

MonotonicTime ManualClock::monotonicNow() const
{
    std::lock_guard lock(mutex_);
    return monotonic_;
}

QCoro::Task<void> ManualClock::sleep(std::chrono::milliseconds duration, std::stop_token token)
{
    throwIfStopped(token);
    Waker waker;
    {
        std::lock_guard lock(mutex_);
        sleepers_.push_back({monotonic_ + duration, &waker});
    }
    {
        // A stopped sleeper leaves the list at once, so that nothing touches the clock after the
        // wake-up, which may arrive when the clock is gone.
        std::stop_callback onStop(token, [this, &waker] {
            {
                std::lock_guard lock(mutex_);
                std::erase_if(sleepers_, [&waker](const Sleeper& s) { return s.waker == &waker; });
            }
            waker.wakeQueued();
        });
        co_await qCoro(&waker, &Waker::woken);
    }
    throwIfStopped(token);
}

void ManualClock::advance(std::chrono::milliseconds duration)
{
    MonotonicTime target;
    {
        std::lock_guard lock(mutex_);
        target = monotonic_ + duration;
    }
    for (;;) {
        Waker* due = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto it = std::min_element(sleepers_.begin(), sleepers_.end(),
                                       [](const Sleeper& a, const Sleeper& b) { return a.deadline < b.deadline; });
            if (it == sleepers_.end() || it->deadline > target)
                break;
            const auto step = std::chrono::duration_cast<std::chrono::milliseconds>(it->deadline - monotonic_);
            if (step.count() > 0) {
                monotonic_ = it->deadline;
                wall_ = wall_.addMSecs(step.count());
            }
            due = it->waker;
            sleepers_.erase(it);
        }
        // The wake-up reaches the coroutine as a queued call; deliver it now so the sleeper runs at
        // its own deadline, and any sleep it starts next is seen by this loop.
        due->wake();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    std::lock_guard lock(mutex_);
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(target - monotonic_);
    monotonic_ = target;
    wall_ = wall_.addMSecs(rest.count());
}

void ManualClock::setNow(const QDateTime& time)
{
    std::lock_guard lock(mutex_);
    wall_ = time.toUTC();
}

int ManualClock::sleeperCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(sleepers_.size());
}

} // namespace vesk
