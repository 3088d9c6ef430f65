#pragma once

#include <QThreadPool>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vesk {

// The session store's reads that the user waits for (a selected session's analysis, a screen's
// direct read) and its background reads (the decision preload) on one pool. A background read runs
// as a chain of short steps, and no step starts while a read the user waits for is pending (asked
// for, queued or running): the chain leaves the pool and comes back when the last such read has
// ended. On a machine with few free cores the two would otherwise share them, and the selection
// would wait for a thread and then take several times as long. Nothing blocks a pool thread, so a
// pool of one thread still runs both. Any thread; `pool` outlives every step started on it.
class ForegroundReads : public std::enable_shared_from_this<ForegroundReads> {
public:
    // The pool priority of a read the user waits for: ahead of the background work still queued.
    static constexpr int priority = 1;

    static std::shared_ptr<ForegroundReads> create(QThreadPool& pool);

    // Marks a read the user waits for as pending until the returned token is dropped (take it when
    // the read is asked for, drop it when the read ends, on any thread).
    [[nodiscard]] std::shared_ptr<void> pending();

    // Runs `step` on the pool, again and again while it returns true, each time only when no read
    // the user waits for is pending.
    void startInBackground(std::function<bool()> step);

private:
    explicit ForegroundReads(QThreadPool& pool) : pool_(pool) {}
    void ended();
    void runSteps(std::function<bool()> step);

    QThreadPool& pool_;
    std::mutex mutex_;
    int pending_ = 0;
    std::vector<std::function<bool()>> parked_; // background chains waiting for pending_ to reach 0
};

} // namespace vesk
