#include "core/analysis/analysis_routing_policy.h"

namespace vesk {

AnalysisRoute AnalysisRoutingPolicy::route(bool pipelineBusy, AnalysisWorkOrigin origin) const
{
    switch (origin) {
    case AnalysisWorkOrigin::liveRecording:
        return pipelineBusy ? AnalysisRoute::deferredLive : AnalysisRoute::analyzeNow;
    case AnalysisWorkOrigin::stoppedSession:
    case AnalysisWorkOrigin::unfinishedAtLaunch:
        return AnalysisRoute::batchPool;
    }
    return AnalysisRoute::batchPool;
}

} // namespace vesk
