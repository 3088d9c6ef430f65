#include "core/gateway/model_gateway_request_limiter.h"

#include "core/base/cancellation.h"
#include "core/base/waker.h"

#include <QCoro/QCoroSignal>
#include <QUuid>

#include <deque>

namespace vesk {

namespace {

// A waiting caller's one-shot resumption: resumed exactly once, with a slot or with cancellation.
class Continuation {
public:
    explicit Continuation(Waker* waker)
        : waker_(waker)
    {
    }

    void resume(bool granted)
    {
        {
            std::lock_guard guard(mutex_);
            granted_ = granted;
        }
        // Queued, so the waiter runs from its own event loop and never inside the resumer's stack.
        waker_->wakeQueued();
    }

    bool granted() const
    {
        std::lock_guard guard(mutex_);
        return granted_;
    }

private:
    Waker* waker_;
    mutable std::mutex mutex_;
    bool granted_ = false;
};

} // namespace

class GatewayWaiterQueue {
public:
    struct Entry {
        QUuid id;
        std::shared_ptr<Continuation> continuation;
    };

    void append(const QUuid& id, std::shared_ptr<Continuation> continuation)
    {
        std::lock_guard guard(lock_);
        items_.push_back({id, std::move(continuation)});
    }

    std::shared_ptr<Continuation> remove(const QUuid& id)
    {
        std::lock_guard guard(lock_);
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (it->id == id) {
                auto continuation = std::move(it->continuation);
                items_.erase(it);
                return continuation;
            }
        }
        return nullptr;
    }

    std::shared_ptr<Continuation> popFirst()
    {
        std::lock_guard guard(lock_);
        if (items_.empty())
            return nullptr;
        auto continuation = std::move(items_.front().continuation);
        items_.pop_front();
        return continuation;
    }

    int size() const
    {
        std::lock_guard guard(lock_);
        return static_cast<int>(items_.size());
    }

private:
    mutable std::mutex lock_;
    std::deque<Entry> items_;
};

namespace {

std::mutex& sharedLimiterMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ModelGatewayRequestLimiter>& sharedInstance()
{
    static std::shared_ptr<ModelGatewayRequestLimiter> instance;
    return instance;
}

} // namespace

ModelGatewayRequestLimiter::ModelGatewayRequestLimiter(Clock& clock)
    : clock_(clock)
    , waiters_(std::make_unique<GatewayWaiterQueue>())
{
}

ModelGatewayRequestLimiter::~ModelGatewayRequestLimiter() = default;

std::shared_ptr<ModelGatewayRequestLimiter> ModelGatewayRequestLimiter::shared()
{
    std::lock_guard guard(sharedLimiterMutex());
    auto& instance = sharedInstance();
    if (!instance)
        instance = std::make_shared<ModelGatewayRequestLimiter>();
    return instance;
}

void ModelGatewayRequestLimiter::setShared(std::shared_ptr<ModelGatewayRequestLimiter> limiter)
{
    std::lock_guard guard(sharedLimiterMutex());
    sharedInstance() = std::move(limiter);
}

QCoro::Task<void> ModelGatewayRequestLimiter::acquire(std::stop_token token)
{
    bool holdsSlot = false;
    {
        std::lock_guard guard(mutex_);
        if (active_ < slotCount) {
            ++active_;
            holdsSlot = true;
        }
    }

    if (!holdsSlot) {
        // A caller already cancelled does not queue at all.
        throwIfStopped(token);
        Waker waker;
        auto continuation = std::make_shared<Continuation>(&waker);
        const QUuid id = QUuid::createUuid();
        {
            // Checked and queued in one holding, so a release() cannot slip in between and leave a
            // free slot unseen while this caller waits.
            std::lock_guard guard(mutex_);
            if (active_ < slotCount) {
                ++active_;
                holdsSlot = true;
            } else {
                waiters_->append(id, continuation);
            }
        }
        if (!holdsSlot) {
            {
                // Runs at once when the token stopped between the check above and now.
                std::stop_callback onStop(token, [this, id] {
                    if (auto queued = waiters_->remove(id))
                        queued->resume(false);
                });
                co_await qCoro(&waker, &Waker::woken);
            }
            if (!continuation->granted()) {
                waiters_->remove(id);
                throw CancellationError();
            }
        }
    }

    // Reserve the start time before any waiting, so later callers space themselves after it.
    MonotonicTime start;
    {
        std::lock_guard guard(mutex_);
        const MonotonicTime now = clock_.monotonicNow();
        start = (nextDispatch_ && *nextDispatch_ >= now) ? *nextDispatch_ : now;
        nextDispatch_ = start + spacing;
    }

    if (token.stop_requested()) {
        giveUp();
        throw CancellationError();
    }

    const auto wait = start - clock_.monotonicNow();
    if (wait > MonotonicTime::zero()) {
        // Rounded up: a request never starts before its reserved time.
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wait);
        bool cancelled = false;
        try {
            co_await clock_.sleep(waitMs, token);
        } catch (const CancellationError&) {
            cancelled = true;
        }
        if (cancelled) {
            giveUp();
            throw CancellationError();
        }
    }

    if (token.stop_requested()) {
        giveUp();
        throw CancellationError();
    }
}

void ModelGatewayRequestLimiter::release()
{
    giveUp();
}

void ModelGatewayRequestLimiter::giveUp()
{
    std::lock_guard guard(mutex_);
    if (auto next = waiters_->popFirst()) {
        // The slot passes straight to the oldest waiter; `active_` stays as it is.
        next->resume(true);
        return;
    }
    if (active_ > 0)
        --active_;
}

int ModelGatewayRequestLimiter::activeCount() const
{
    std::lock_guard guard(mutex_);
    return active_;
}

int ModelGatewayRequestLimiter::waiterCount() const
{
    return waiters_->size();
}

} // namespace vesk
