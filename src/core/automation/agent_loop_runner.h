#pragma once

#include "core/automation/agent_loop_models.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace vesk {

class Clock;

// The step loop of the screen automation agent and its policy: the step cap, the confidence
// threshold (lowered for the fine-grained kinds), repeat detection against the last record, the
// consecutive-failure limit with an escape attempt before the last allowed retry, pausing and
// cancelling, plan advancement, and the stop reason and closing message of every way a run ends
// (the model's "done" over a step that failed or that the user refused ends it as failed or as
// stopped by the user, naming that step).
// It knows nothing of screens or models: every effect goes through the callbacks, which it awaits
// one at a time in a fixed order. It keeps nothing between runs. Waits (the pause poll, the settle
// delay) are on the clock. Main thread (the thread the callbacks expect).
class AgentLoopRunner {
public:
    struct Callbacks {
        // Once per step; throwing AgentLoopRunnerCancelled ends the run as cancelled, anything
        // else as a capture failure.
        std::function<QCoro::Task<AgentLoopDecisionContext>(qint64 stepIndex, QList<AgentLoopStepRecord> records)> captureContext;
        // Any error ends the run as a decision failure.
        std::function<QCoro::Task<AgentLoopDecision>(AgentLoopDecisionContext context)> decide;
        // Must always answer.
        std::function<QCoro::Task<AgentLoopExecutionResult>(AgentLoopAction action)> execute;
        std::function<QCoro::Task<AgentLoopVerificationResult>(AgentLoopVerificationContext context)> verify;
        std::function<bool()> shouldCancel;
        std::function<bool()> shouldPause;
        // Optional: replaces the settle delay of the configuration.
        std::function<QCoro::Task<void>()> settle;
        // Optional: a failure only means the run goes on without a plan.
        std::function<QCoro::Task<TaskPlan>(QString goal)> planGoal;
        // Optional: tried at the start of a step when the next failure would reach the limit.
        std::function<QCoro::Task<void>()> escape;
        std::function<void(const TaskPlan& plan)> onPlanUpdate;
    };

    static constexpr std::chrono::milliseconds pausePoll{200};

    explicit AgentLoopRunner(Clock& clock);

    // Never throws.
    QCoro::Task<AgentLoopRunSummary> run(QString goal, AgentLoopConfig config, Callbacks callbacks);

    // The threshold a decision of this kind must reach: the fine-grained kinds (send, click,
    // input, key) need 15 less, never below 30.
    static qint64 threshold(AgentLoopActionKind kind, qint64 minimumConfidence);
    // A repeat of the last record: that step succeeded, with the same kind and parameters.
    static bool isRepeat(const QList<AgentLoopStepRecord>& records, const AgentLoopAction& action);

private:
    QCoro::Task<void> wait(std::chrono::milliseconds duration);

    Clock& clock_;
};

} // namespace vesk
