#include "core/gateway/login_flow_guard.h"

#include "core/config/l10n.h"

namespace vesk {

LoginFlowGuard::LoginFlowGuard(double stallTimeout)
    : stallTimeout_(stallTimeout)
{
}

void LoginFlowGuard::notify(Event event, const QDateTime& now)
{
    const bool authenticating = phase_.kind == Phase::Case::authenticating;
    switch (event) {
    case Event::prompted:
        phase_ = {Phase::Case::authenticating, {}};
        presented_ = false;
        promptedAt_ = now;
        stallTelemetryPending_ = false;
        break;
    case Event::capabilitiesResolved:
        break;
    case Event::webAuthPresented:
        presented_ = true;
        break;
    case Event::completed:
        if (authenticating)
            phase_ = {Phase::Case::signedIn, {}};
        break;
    case Event::cancelled:
    case Event::generationMismatch:
        if (authenticating)
            phase_ = {Phase::Case::cancelled, {}};
        break;
    }
}

void LoginFlowGuard::tick(const QDateTime& now)
{
    if (phase_.kind != Phase::Case::authenticating || presented_ || !promptedAt_)
        return;
    const double elapsed = static_cast<double>(promptedAt_->msecsTo(now)) / 1000.0;
    if (stallTimeout_ <= elapsed) {
        phase_ = Phase::failed(L10n::string(stallMessage));
        stallTelemetryPending_ = true;
    }
}

bool LoginFlowGuard::consumeStallTelemetry()
{
    const bool pending = stallTelemetryPending_;
    stallTelemetryPending_ = false;
    return pending;
}

} // namespace vesk
