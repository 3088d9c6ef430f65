#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <stop_token>

namespace vesk {

// Thrown by a cancellable coroutine when its stop token has been triggered. Callers treat it as
// "nobody wants the answer any more", never as a failure to report to the user.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Throws CancellationError when the token has been asked to stop.
void throwIfStopped(const std::stop_token& token);

// Suspends for the given time on a QTimer of the calling thread's event loop. Ends early with
// CancellationError as soon as the token stops (the stop may be requested from any thread).
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, std::stop_token token = {});

} // namespace vesk
