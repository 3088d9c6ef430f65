#pragma once

#include "core/execution/agent_execution_run.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace vesk {

enum class AgentSerialStopCause { submitTimeout, cancelled };

// Hands items to the tools one at a time: after an item that produced a run, the next one waits
// until that run's submission is confirmed (phase submitted or fallback), so two prompts never race
// for the same composer. Stops at the first submission left unconfirmed past the timeout, and when
// the caller's token stops. Everything outside comes in through callbacks, so the policy runs on a
// test clock. Main thread; holds no state between calls.
class AgentSerialDispatchQueue {
public:
    struct Outcome {
        std::optional<int> stoppedAt;  // the item the queue stopped on
        std::optional<AgentSerialStopCause> cause;
        bool operator==(const Outcome&) const = default;
    };

    // The run the item created, if anything reached a tool.
    using DispatchOne = std::function<QCoro::Task<std::optional<QString>>(int index)>;
    using SubmitPhaseOf = std::function<std::optional<AgentSubmitPhase>(const QString& runID)>;
    using Sleep = std::function<QCoro::Task<void>(double seconds)>;
    using Now = std::function<QDateTime()>;

    double submitTimeout = 30;  // seconds, counted from the moment the item's dispatch returned
    double pollInterval = 0.5;  // seconds between reads of the phase

    // Cancellation is read before every dispatch and around every pause, never thrown; `sleep`
    // must not throw. The phase is read before the deadline is compared, so a confirmation seen
    // on the read that finds the deadline passed still counts.
    QCoro::Task<Outcome> runSerially(int count, DispatchOne dispatchOne, SubmitPhaseOf submitPhaseOf, Sleep sleep,
                                     Now now, std::stop_token token = {}) const;

    // "派发已取消，队列停住了" or "提交动作还没做完，队列停住了"; the checkpoint does not change it.
    static QString stallCoreReason(AgentSerialStopCause cause,
                                   const std::optional<AgentExecutionStatus>& checkpoint = std::nullopt);
};

} // namespace vesk
