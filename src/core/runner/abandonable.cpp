#include "core/runner/abandonable.h"

#include <QTimer>

namespace vesk::agent_waiting {

void Wakeup::wake()
{
    if (!waiter_) {
        pending_ = true;
        return;
    }
    const std::coroutine_handle<> handle = std::exchange(waiter_, {});
    QTimer::singleShot(0, [handle] { handle.resume(); });
}

QCoro::Task<void> watchOnce(Clock& clock, std::chrono::milliseconds interval, std::stop_token token,
                            std::shared_ptr<Wakeup> wakeup, std::shared_ptr<bool> fired)
{
    try {
        co_await clock.sleep(interval, token);
    } catch (const CancellationError&) {
        co_return;
    }
    *fired = true;
    wakeup->wake();
}

} // namespace vesk::agent_waiting
