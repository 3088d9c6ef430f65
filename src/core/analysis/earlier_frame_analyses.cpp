#include "core/analysis/earlier_frame_analyses.h"

#include "core/analysis/frame_analyses_sidecar.h"
#include "core/config/vesk_config.h"
#include "core/insights/session_analysis_reader.h"

#include <QSet>

namespace vesk {

EarlierFrameAnalyses EarlierFrameAnalyses::answeredInStoredAnalysis(const QString& sessionID)
{
    EarlierFrameAnalyses answered;
    answered.othersUnanswered = true;
    const std::optional<SessionAnalysis> earlier =
        SessionAnalysisFiles(VeskConfig::analysisDirectory()).readAnalysis(sessionID);
    if (!earlier || !earlier->unansweredFrames)
        return answered;
    const QSet<qint64> unanswered(earlier->unansweredFrames->cbegin(), earlier->unansweredFrames->cend());
    for (const FrameAnalysis& frame : earlier->frameAnalyses) {
        if (!unanswered.contains(frame.frameIndex))
            answered.byFrame.insert(frame.frameIndex, frame);
    }
    return answered;
}

EarlierFrameAnalyses EarlierFrameAnalyses::leftByLiveRun(const QString& sessionID)
{
    EarlierFrameAnalyses left;
    for (const FrameAnalysis& frame : FrameAnalysesSidecar::load(sessionID).value_or(QList<FrameAnalysis>()))
        left.byFrame.insert(frame.frameIndex, frame);
    return left;
}

} // namespace vesk
