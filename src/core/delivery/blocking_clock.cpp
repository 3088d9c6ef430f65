#include "core/delivery/blocking_clock.h"

#include <thread>

namespace vesk {

namespace {

class SteadyBlockingClock final : public BlockingClock {
public:
    MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
    void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                 const std::function<bool()>& ready, std::chrono::milliseconds timeout) override
    {
        return condition.wait_for(lock, timeout, ready);
    }
};

} // namespace

BlockingClock& systemBlockingClock()
{
    static SteadyBlockingClock clock;
    return clock;
}

} // namespace vesk
