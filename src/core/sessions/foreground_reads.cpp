#include "core/sessions/foreground_reads.h"

#include <utility>

namespace vesk {

std::shared_ptr<ForegroundReads> ForegroundReads::create(QThreadPool& pool)
{
    return std::shared_ptr<ForegroundReads>(new ForegroundReads(pool));
}

std::shared_ptr<void> ForegroundReads::pending()
{
    {
        const std::lock_guard lock(mutex_);
        ++pending_;
    }
    // The token keeps this object alive: the read may end after the store that asked for it.
    return std::shared_ptr<void>(nullptr, [self = shared_from_this()](void*) { self->ended(); });
}

void ForegroundReads::ended()
{
    std::vector<std::function<bool()>> resumed;
    {
        const std::lock_guard lock(mutex_);
        if (--pending_ == 0)
            resumed.swap(parked_);
    }
    for (std::function<bool()>& step : resumed)
        startInBackground(std::move(step));
}

void ForegroundReads::startInBackground(std::function<bool()> step)
{
    pool_.start([self = shared_from_this(), step = std::move(step)]() mutable { self->runSteps(std::move(step)); });
}

void ForegroundReads::runSteps(std::function<bool()> step)
{
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (pending_ > 0) {
                parked_.push_back(std::move(step));
                return;
            }
        }
        if (!step())
            return;
    }
}

} // namespace vesk
