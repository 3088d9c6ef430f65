#include "core/gateway/model_gateway_dispatch_gate.h"

#include "core/base/cancellation.h"

namespace vesk {

qint64 ModelGatewayDispatchGate::revision() const
{
    std::lock_guard guard(lock_);
    return revision_;
}

bool ModelGatewayDispatchGate::allowed() const
{
    std::lock_guard guard(lock_);
    return allowed_;
}

bool ModelGatewayDispatchGate::isCurrent(qint64 revision) const
{
    std::lock_guard guard(lock_);
    return revision_ == revision && allowed_;
}

void ModelGatewayDispatchGate::checkCurrent(qint64 revision) const
{
    if (!isCurrent(revision))
        throw CancellationError();
}

void ModelGatewayDispatchGate::checkRevision(qint64 revision) const
{
    std::lock_guard guard(lock_);
    if (revision_ != revision)
        throw CancellationError();
}

void ModelGatewayDispatchGate::transition(bool allowed, bool invalidate, std::optional<qint64> expectedScope)
{
    std::lock_guard guard(lock_);
    if (expectedScope && *expectedScope != revision_)
        throw CancellationError();
    if (invalidate)
        ++revision_;
    allowed_ = allowed;
}

void ModelGatewayDispatchGate::suspend()
{
    std::lock_guard guard(lock_);
    ++revision_;
    allowed_ = false;
}

} // namespace vesk
