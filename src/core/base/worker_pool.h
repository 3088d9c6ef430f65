#pragma once

#include <QThreadPool>

namespace vesk {

// A thread pool of the application's own: a QThreadPool that is listed while it exists. The list
// lets whatever drives the application's clock in a test tell work that still runs, or waits for a
// thread, on any of the application's pools from an application that waits for time: a clock
// moved while a pool thread still writes would let the application's day run ahead of its work on
// a loaded machine. Every pool of the application is one of these, or the shared pool.
class WorkerPool final : public QThreadPool {
public:
    explicit WorkerPool(QObject* parent = nullptr);
    // Waits for the work it holds, then leaves the list.
    ~WorkerPool() override;

    // Whether a task runs or waits for a thread on a listed pool or on the shared pool
    // (QThreadPool::globalInstance()). Any thread.
    static bool anyBusy();
};

} // namespace vesk
