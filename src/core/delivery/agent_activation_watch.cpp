#include "core/delivery/agent_activation_watch.h"

#include "core/delivery/agent_dispatch_stage_text.h"

namespace vesk {

namespace AgentActivationWatch {

QString code(Timeout timeout)
{
    return timeout == Timeout::notFrontmost ? QStringLiteral("notFrontmost") : QStringLiteral("appNotRunning");
}

QString reason(Timeout timeout, const QString& displayName)
{
    return DeliveryReason::compose(
        timeout == Timeout::notFrontmost ? DeliveryReason::notFrontmost : DeliveryReason::neverLaunched, {displayName});
}

Poll poll(bool isFrontmost, bool processRunning, std::chrono::milliseconds waited, std::chrono::milliseconds budget)
{
    if (isFrontmost)
        return {Poll::Kind::arrived};
    if (waited >= budget)
        return {Poll::Kind::timedOut, processRunning ? Timeout::notFrontmost : Timeout::neverLaunched};
    return {Poll::Kind::keepWaiting};
}

} // namespace AgentActivationWatch

} // namespace vesk
