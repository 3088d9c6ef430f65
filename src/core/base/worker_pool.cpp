#include "core/base/worker_pool.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vesk {

namespace {

struct Listed {
    std::mutex mutex;
    std::vector<const WorkerPool*> pools;
};

// Made by the first pool, so that it outlives every pool, a static one included.
Listed& listed()
{
    static Listed list;
    return list;
}

} // namespace

WorkerPool::WorkerPool(QObject* parent)
    : QThreadPool(parent)
{
    Listed& list = listed();
    std::lock_guard lock(list.mutex);
    list.pools.push_back(this);
}

WorkerPool::~WorkerPool()
{
    waitForDone();
    Listed& list = listed();
    std::lock_guard lock(list.mutex);
    std::erase(list.pools, this);
}

bool WorkerPool::anyBusy()
{
    // A pool's count takes in the threads that run a task; a task waits for a thread only while
    // every thread the pool may have runs one.
    if (QThreadPool::globalInstance()->activeThreadCount() > 0)
        return true;
    Listed& list = listed();
    std::lock_guard lock(list.mutex);
    return std::any_of(list.pools.cbegin(), list.pools.cend(),
                       [](const WorkerPool* pool) { return pool->activeThreadCount() > 0; });
}

} // namespace vesk
