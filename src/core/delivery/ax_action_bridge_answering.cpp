#include "core/delivery/ax_action_bridge.h"

#include "core/delivery/ax_action_bridge_internal.h"

#include <algorithm>

// Whether an application still answers, and how a busy one is told from one that has stopped.
//
// A guarded call (ax_action_bridge_internal.h) that runs past its time-out says only that the
// answer is late. The bridge then pings the application (AccessibleElement::answers: a call its
// toolkit answers from the bus connection, whatever its own thread is doing): one that answers is
// busy, and the call is waited for again a few rounds while it keeps answering; one that leaves
// the ping unanswered, like a process held or a toolkit blocked inside a modal dialog's call, has
// stopped. Each unanswered call is counted on its thread (`unansweredCalls`: `unanswered`, and of
// those `silent`), which is what callers read to say "stopped responding" or "still answers, but
// could not be read in time". Within one step (withListing) the first unanswered call decides:
// the ping waits only until the step's verdict is due, and every later call of the step gives up
// at once with that verdict, so a stopped application holds a step for about five seconds, not for
// every search it would have made.

namespace vesk {

std::optional<bool> AXActionBridge::answeredInStep() const
{
    if (!step_ || pingingOnThisThread())
        return std::nullopt;
    switch (step_->verdict.load()) {
    case StepCalls::Verdict::none:
        return std::nullopt;
    case StepCalls::Verdict::busy:
        return true;
    case StepCalls::Verdict::silent:
        return false;
    }
    return std::nullopt;
}

std::optional<MonotonicTime> AXActionBridge::stepVerdictDue() const
{
    if (!step_)
        return std::nullopt;
    return step_->start + stopVerdictBound;
}

bool AXActionBridge::answers(const AccessibleElementPtr& element)
{
    if (!element)
        return true;
    // Within a step that has its verdict, the question was answered already.
    if (const std::optional<bool> known = answeredInStep())
        return *known;
    try {
        return guarded<bool>(QStringLiteral("读取元素状态"), axTimeout, [element] { return element->answers(); });
    } catch (const std::exception&) {
        return false;
    }
}

bool AXActionBridge::processAnswers(qint64 pid)
{
    if (const std::optional<bool> known = answeredInStep())
        return *known;
    Accessibility* accessibility = &desktop_.accessibility;
    try {
        return guarded<bool>(QStringLiteral("读取元素状态"), axTimeout, [accessibility, pid] {
            const AccessibleElementPtr app = accessibility->application(pid);
            return !app || app->answers();
        });
    } catch (const std::exception&) {
        return false;
    }
}

AXActionBridge::UnansweredCalls& AXActionBridge::unansweredOnThisThread()
{
    thread_local UnansweredCalls count;
    return count;
}

AXActionBridge::UnansweredCalls AXActionBridge::unansweredCalls()
{
    return unansweredOnThisThread();
}

bool& AXActionBridge::pingingOnThisThread()
{
    thread_local bool pinging = false;
    return pinging;
}

bool AXActionBridge::answersPing(const std::function<bool()>& answering, const std::shared_ptr<StepCalls>& step)
{
    // Counted by the call it is asked for, not as one more unanswered call. It waits up to twice
    // the time-out: it goes out behind the calls of the job it asks about, whose wait for the bus
    // may hold the connection up to their own time-out before the ping is even sent. Within a step
    // the user waits on, the verdict comes by the step's bound instead, where that leaves the ping
    // at least one time-out of its own.
    std::chrono::milliseconds wait = axTimeout * 2;
    if (step) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(step->start + stopVerdictBound
                                                                                - desktop_.clock.monotonicNow());
        wait = std::clamp(left, axTimeout, axTimeout * 2);
    }
    const UnansweredCalls before = unansweredOnThisThread();
    bool answered = false;
    pingingOnThisThread() = true;
    try {
        answered = guarded<bool>(QStringLiteral("读取元素状态"), wait, answering);
    } catch (const std::exception&) {
        answered = false;
    }
    pingingOnThisThread() = false;
    unansweredOnThisThread() = before;
    return answered;
}

std::function<bool()> AXActionBridge::answeringOf(const AccessibleElementPtr& element)
{
    return [element] { return !element || element->answers(); };
}

std::function<bool()> AXActionBridge::answeringOf(const std::optional<QString>& bundleId) const
{
    // Scoped when asked, not before: the listing it may take costs the window system round trips
    // that a call answered in time never needs.
    return [copy = *this, bundleId]() mutable {
        const std::optional<ApplicationInfo> app = copy.scoped(bundleId);
        if (!app)
            return false;
        const AccessibleElementPtr element = copy.desktop_.accessibility.application(app->pid);
        return !element || element->answers();
    };
}

std::optional<ApplicationInfo> AXActionBridge::silentApplication(const std::optional<QString>& bundleId)
{
    const std::optional<ApplicationInfo> app = scoped(bundleId);
    if (!app || processAnswers(app->pid))
        return std::nullopt;
    return app;
}

} // namespace vesk
