#pragma once

namespace vesk {

// Where a piece of analysis work comes from.
enum class AnalysisWorkOrigin {
    liveRecording,      // frames of a recording that is running now
    stoppedSession,     // a recording that has just stopped, analysed from its stored frames
    unfinishedAtLaunch, // a recording found unanalysed when the application starts
};

// What happens to new work.
enum class AnalysisRoute {
    analyzeNow,   // start the pipeline now
    deferredLive, // park it as the deferred live session until the pipeline is free
    batchPool,    // wait with the other stored-recording work
};

// Whether new work runs now, waits as the deferred live session or waits in the batch pool, and
// whether batch work may proceed. Pure; no state.
class AnalysisRoutingPolicy {
public:
    AnalysisRoute route(bool pipelineBusy, AnalysisWorkOrigin origin) const;
    // A parked live session goes before every kind of batch work, even while the pipeline is idle.
    bool batchWorkMayRun(bool pipelineBusy, bool deferredLiveWaiting) const
    {
        return !pipelineBusy && !deferredLiveWaiting;
    }
};

} // namespace vesk
