#pragma once

#include "core/base/cancellation.h"
#include "core/base/log.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace vesk {

// Runs `work` on a thread of `pool` and completes with its result on the awaiting thread (which
// needs a Qt event loop). `work` must not throw: it reports a failure in its result. Work queued with
// a higher `priority` starts before work of a lower one still waiting for a thread.
template <class Work>
auto runInPool(QThreadPool& pool, Work work, int priority = 0) -> QFuture<std::invoke_result_t<Work>>
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    pool.start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    }, priority);
    return future;
}

// Runs `work` (which must not throw) on a thread of `pool` and then `done(result)` on the owner's
// thread; nothing is called back once the owner is gone. An owner that owns `pool` waits in its
// destructor for work still running, so nothing it started outlives it. `priority` as for runInPool.
template <class Work, class Done>
void runInPoolThen(QObject* owner, QThreadPool& pool, Work work, Done done, int priority = 0)
{
    using Result = std::invoke_result_t<Work>;
    auto* watcher = new QFutureWatcher<Result>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(runInPool(pool, std::move(work), priority));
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
