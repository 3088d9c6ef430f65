#include "core/dispatch/agent_serial_dispatch_queue.h"

#include <cmath>

namespace vesk {

QCoro::Task<AgentSerialDispatchQueue::Outcome> AgentSerialDispatchQueue::runSerially(
    int count, DispatchOne dispatchOne, SubmitPhaseOf submitPhaseOf, Sleep sleep, Now now,
    std::stop_token token) const
{
    const auto stopped = [](int index, AgentSerialStopCause cause) { return Outcome{index, cause}; };
    const qint64 timeoutMs = qint64(std::llround(submitTimeout * 1000));
    for (int index = 0; index < count; ++index) {
        if (token.stop_requested())
            co_return stopped(index, AgentSerialStopCause::cancelled);
        const std::optional<QString> runID = co_await dispatchOne(index);
        if (!runID)
            continue;
        const QDateTime deadline = now().addMSecs(timeoutMs);
        if (token.stop_requested())
            co_return stopped(index, AgentSerialStopCause::cancelled);
        while (true) {
            const std::optional<AgentSubmitPhase> phase = submitPhaseOf(*runID);
            if (phase == AgentSubmitPhase::submitted || phase == AgentSubmitPhase::fallback)
                break;
            if (now() >= deadline)
                co_return stopped(index, AgentSerialStopCause::submitTimeout);
            co_await sleep(pollInterval);
            if (token.stop_requested())
                co_return stopped(index, AgentSerialStopCause::cancelled);
        }
    }
    co_return Outcome{};
}

QString AgentSerialDispatchQueue::stallCoreReason(AgentSerialStopCause cause,
                                                  const std::optional<AgentExecutionStatus>& /*checkpoint*/)
{
    return cause == AgentSerialStopCause::cancelled ? QStringLiteral("派发已取消，队列停住了")
                                                    : QStringLiteral("提交动作还没做完，队列停住了");
}

} // namespace vesk
