#pragma once

// What the files of the accessibility bridge (ax_action_bridge*.cpp) share: the guarded call and
// the helpers more than one of them uses. Private to those files.

#include "core/delivery/ax_action_bridge.h"

#include "core/delivery/blocking_clock.h"

#include <QThreadPool>

#include <condition_variable>
#include <mutex>

namespace vesk {

// What lies at a pixel: the topmost window there (WindowSystem::windowAt, a pop-up of any
// application included), and that window in its application's tree: the smallest showing window of
// the application over the pixel (a dialog or a menu lies over its main window). No tree, or no
// window of it there: no element.
struct BridgeWindowAt {
    std::optional<WindowInfo> topmost;
    AccessibleElementPtr window;
    // Where the topmost window is attached to its application's others (WindowInfo::attached: a
    // pop-up, a tool tip's window, a transient one), those others that show: a control in it may
    // send what they hold.
    QList<AccessibleElementPtr> companions;
};

// What would take a click by the pointer at the pixel in the element's place
// (AXActionBridge::pointerCover), unguarded, for use inside a guarded call.
std::optional<AXActionBridge::PointerCover> bridgeCoverAt(WindowSystem& windows, Accessibility& accessibility,
                                                         const AccessibleElementPtr& element, QPoint pixel);
// Where the pointer clicks the element while it shows (AXActionBridge::visibleCentre), unguarded:
// `screen` is WindowSystem::screenArea; `outOfView`, where given, is set when it shows but no part
// of it lies there.
std::optional<QPointF> bridgeVisibleCentre(AccessibleElement& element, const std::optional<QRect>& screen,
                                           bool* outOfView = nullptr);

inline double bridgeSeconds(std::chrono::milliseconds duration)
{
    return static_cast<double>(duration.count()) / 1000.0;
}

template <class T>
T AXActionBridge::guarded(const QString& operation, std::chrono::milliseconds timeout, std::function<T()> work,
                          std::function<bool()> answering)
{
    // Shared with the job: a job that outlives its time-out writes into a box nobody reads.
    struct Box {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
        // A call of the job went without an answer within its limit: the job ended with less
        // than the application holds.
        bool cutShort = false;
        std::optional<T> value;
        std::exception_ptr error;
    };
    // Within a step that a call already went unanswered in, nothing more is asked: the step ends
    // on that call's verdict (the ping asked in it excepted, which comes here to be bounded).
    const std::shared_ptr<StepCalls> step = pingingOnThisThread() ? nullptr : step_;
    if (step) {
        if (const StepCalls::Verdict verdict = step->verdict.load(); verdict != StepCalls::Verdict::none) {
            ++unansweredOnThisThread().unanswered;
            if (verdict == StepCalls::Verdict::silent)
                ++unansweredOnThisThread().silent;
            throw AXActionError::operationTimedOut(operation, bridgeSeconds(timeout));
        }
    }
    // Within a step a call waits as long as the step's bound leaves, whatever its own time-out,
    // keeping the ping's share where a ping can tell why no answer came; and every call of the
    // job ends with that wait, so that no job of the step outlives its bound (holding a thread of
    // the pool, or sending more calls to an application that stopped). A ping ends with its own
    // wait. Outside a step each call of the job waits up to the time-out, as the job may.
    std::chrono::milliseconds wait = timeout;
    std::optional<AccessibilityCallLimit::Deadline> end;
    if (step) {
        const CallBound bound = *stepCallBound(answering ? pingShare : std::chrono::milliseconds(0));
        wait = bound.wait;
        end = bound.end;
    } else if (pingingOnThisThread()) {
        end = std::chrono::steady_clock::now() + timeout;
    }
    auto box = std::make_shared<Box>();
    desktop_.pool.start([box, wait, end, work = std::move(work)] {
        const AccessibilityCallLimit limit(wait, end.value_or(AccessibilityCallLimit::Deadline::max()));
        const quint64 unansweredBefore = AccessibilityCallLimit::unansweredCalls();
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        const bool cutShort = AccessibilityCallLimit::unansweredCalls() != unansweredBefore;
        {
            std::lock_guard lock(box->mutex);
            box->value = std::move(value);
            box->error = error;
            box->cutShort = cutShort;
            box->done = true;
        }
        box->condition.notify_all();
    });
    std::unique_lock lock(box->mutex);
    const auto finished = [&] { return box->done; };
    bool done = desktop_.clock.waitFor(lock, box->condition, finished, wait);
    // A large window read over a loaded desktop may take longer than the time-out while its
    // application answers every call: outside a step the job still runs, and is waited for again
    // as long as the application answers a ping, a few rounds at most (within a step it had all
    // the step's bound left already). Only one that leaves the ping unanswered has stopped;
    // without a ping to ask, a job not done in time counts as stopped.
    bool silent = !answering;
    bool asked = false;
    for (int round = 0; !done && answering && (round == 0 || !step) && round < answeringRounds; ++round) {
        lock.unlock();
        const bool answered = answersPing(answering, step);
        lock.lock();
        asked = true;
        silent = !answered;
        if (silent || step)
            break;
        done = desktop_.clock.waitFor(lock, box->condition, finished, timeout);
    }
    // A job with a call of its own that went unanswered within its limit (a busy application's,
    // one call past the time-out) ended with nothing or part of what the application holds: as
    // good as no answer, where anyone asks what the application holds.
    const bool cutShort = done && answering && box->cutShort;
    if (cutShort && !asked) {
        lock.unlock();
        silent = !answersPing(answering, step);
        lock.lock();
    }
    if (!done || cutShort) {
        if (step) {
            StepCalls::Verdict none = StepCalls::Verdict::none;
            step->verdict.compare_exchange_strong(none, silent ? StepCalls::Verdict::silent : StepCalls::Verdict::busy);
        }
        ++unansweredOnThisThread().unanswered;
        if (silent)
            ++unansweredOnThisThread().silent;
        throw AXActionError::operationTimedOut(operation, bridgeSeconds(wait));
    }
    if (box->error)
        std::rethrow_exception(box->error);
    return std::move(*box->value);
}

std::optional<QString> bridgePresent(const std::optional<QString>& value);

// A name that is empty counts as absent.
std::optional<QString> bridgeNonEmpty(const QString& text);

// The screen pixel a point lies in.
QPoint bridgePixel(QPointF point);

BridgeWindowAt bridgeWindowAt(WindowSystem& windows, Accessibility& accessibility, QPoint pixel);

// The deepest element at the pixel below the window, none where only the window lies there.
AccessibleElementPtr bridgeElementIn(const AccessibleElementPtr& window, QPoint pixel);

} // namespace vesk
