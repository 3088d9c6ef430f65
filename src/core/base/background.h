#pragma once

#include "core/base/cancellation.h"
#include "core/base/log.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace vesk {

// Runs `work` on a thread of `pool` and completes with its result on the awaiting thread (which
// needs a Qt event loop). `work` must not throw: it reports a failure in its result.
template <class Work>
auto runInPool(QThreadPool& pool, Work work) -> QFuture<std::invoke_result_t<Work>>
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    pool.start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

// Starts a task that nobody awaits. A CancellationError ends it quietly; any other failure is
// logged under `tag`. The task keeps running after this returns.
inline void startDetached(QCoro::Task<void> task, QString tag)
{
    [](QCoro::Task<void> inner, QString tag) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (const CancellationError&) {
        } catch (const std::exception& error) {
            logLine(tag, QStringLiteral("task failed: ") + QString::fromUtf8(error.what()));
        } catch (...) {
            logLine(tag, QStringLiteral("task failed"));
        }
    }(std::move(task), std::move(tag));
}

} // namespace vesk
