#pragma once

#include "core/base/clock.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace vesk {

class GatewayWaiterQueue;

// Admits gateway model requests: at most `slotCount` in flight, their start times at least
// `spacing` apart, and callers that find every slot taken served first come, first served.
// Requests on the direct road and account-service calls do not pass it.
//
// Start times are kept on the clock's monotonic time, so changing the wall clock never delays or
// hurries a request.
//
// Thread-safe. The limiter's counters sit behind one mutex and its waiter queue behind another
// (a waiter's cancellation reaches the queue from whichever thread stops the token); neither is held
// across a suspension. acquire() must be awaited on a thread with a Qt event loop.
class ModelGatewayRequestLimiter {
public:
    static constexpr int slotCount = 2;
    static constexpr std::chrono::milliseconds spacing{3100};

    explicit ModelGatewayRequestLimiter(Clock& clock = systemClock());
    ~ModelGatewayRequestLimiter();
    ModelGatewayRequestLimiter(const ModelGatewayRequestLimiter&) = delete;
    ModelGatewayRequestLimiter& operator=(const ModelGatewayRequestLimiter&) = delete;

    // The process-wide limiter, made on first use. Callers keep the returned pointer for the length
    // of their request.
    static std::shared_ptr<ModelGatewayRequestLimiter> shared();
    // Replaces the process-wide limiter (tests); nullptr makes the next shared() build a fresh one.
    static void setShared(std::shared_ptr<ModelGatewayRequestLimiter> limiter);

    // Returns when the caller holds a slot and its start time has come. Throws only
    // CancellationError (the token stopped while queued or while waiting for the start time), and
    // then the caller holds no slot. Every successful acquire() is matched by exactly one release().
    QCoro::Task<void> acquire(std::stop_token token = {});
    // Gives back a slot: to the oldest waiter when there is one, else to the pool.
    void release();

    // Slots held (granted and not yet released), for diagnostics and tests.
    int activeCount() const;
    // Callers waiting for a slot.
    int waiterCount() const;

private:
    // Gives up a slot that was granted but not used.
    void giveUp();

    Clock& clock_;
    mutable std::mutex mutex_; // guards active_ and nextDispatch_
    int active_ = 0;
    // The earliest start the next admitted request may take; absent until the first admission.
    std::optional<MonotonicTime> nextDispatch_;
    std::unique_ptr<GatewayWaiterQueue> waiters_;
};

} // namespace vesk
