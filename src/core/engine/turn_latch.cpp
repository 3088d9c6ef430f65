#include "core/engine/turn_latch.h"

#include <utility>

namespace vesk {

void TurnLatch::open()
{
    if (open_)
        return;
    open_ = true;
    std::vector<std::coroutine_handle<>> waiters = std::exchange(waiters_, {});
    for (std::coroutine_handle<> waiter : waiters)
        waiter.resume();
}

QCoro::Task<void> awaitLatch(std::shared_ptr<TurnLatch> latch)
{
    // A named awaiter: temporaries inside a co_await expression are destroyed twice by this compiler.
    TurnLatch::Awaiter gate{std::move(latch)};
    co_await gate;
}

} // namespace vesk
