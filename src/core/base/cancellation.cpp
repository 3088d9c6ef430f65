#include "core/base/cancellation.h"

#include "core/base/waker.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

namespace vesk {

void throwIfStopped(const std::stop_token& token)
{
    if (token.stop_requested())
        throw CancellationError();
}

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, std::stop_token token)
{
    throwIfStopped(token);
    Waker waker;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &waker, &Waker::wake);
    std::stop_callback onStop(token, [&waker] { waker.wakeQueued(); });
    timer.start(duration);
    co_await qCoro(&waker, &Waker::woken);
    throwIfStopped(token);
}

} // namespace vesk
