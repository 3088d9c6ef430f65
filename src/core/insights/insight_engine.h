#pragma once

#include "core/capture/recording_session.h"
#include "core/insights/insight.h"
#include "core/segmentation/frame_analysis.h"
#include "core/segmentation/task_segment.h"
#include "core/vision/work_category_classifier.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QTimeZone>

#include <array>
#include <optional>

namespace vesk {

// Work metrics and the six insight rules: pure functions over values, no model call, no state.
// Main thread (like their callers); they touch only their arguments.
class InsightEngine {
public:
    InsightEngine() = delete;

    // One rule's unlock tier: below `minimumFrames` frame analyses the rule does not run and a
    // locked placeholder with `lockedTitle` and `unlockHint` takes its place.
    struct UnlockTier {
        InsightType type;
        int minimumFrames;
        const char* lockedTitle;
        const char* unlockHint;
    };
    // In the order of the generated list.
    static const std::array<UnlockTier, 6>& unlockTiers();
    // The caption of a locked placeholder's metric: "时间模式", "专注力", ...
    static QString typeLabel(InsightType type);

    // Condenses frame analyses (any order) into WorkMetrics. `captureInterval` is the seconds
    // between two captured frames of the recording; it sets the duration a frame stands for and
    // the gap (3 intervals, at least 30 s) that breaks a focus span. `appUsage` and `sessions` do
    // not influence the result.
    static WorkMetrics computeMetrics(const QList<FrameAnalysis>& frameAnalyses, const QMap<QString, qint64>& appUsage,
                                      const QList<RecordingSession>& sessions, double captureInterval);

    // The cards of a period, at most six, in tier order: the rules whose tier is unlocked, each
    // giving at most one card, and locked placeholders for the others. `sessions` feed the trend
    // rule and the peak-hour fallback, `frameAnalyses` the metrics (computed with
    // `captureInterval`) and the peak hour. Hours are taken in `timeZone`; a running session counts
    // up to `now`, which is also every card's creation time. `appUsage` influences nothing.
    static QList<Insight> generateInsights(const QList<RecordingSession>& sessions,
                                           const QList<FrameAnalysis>& frameAnalyses, const QList<TaskSegment>& tasks,
                                           const QMap<QString, qint64>& appUsage, double captureInterval,
                                           const QDateTime& now,
                                           const QTimeZone& timeZone = QTimeZone::systemTimeZone());

    // The rules, exposed for their tests. Each gives no card when its guard refuses.
    static std::optional<Insight> detectTrend(const QList<RecordingSession>& sessions, const QList<TaskSegment>& tasks,
                                              const QDateTime& now);
    static std::optional<Insight> generateDeepWorkInsight(const WorkMetrics& metrics, const QDateTime& now);
    static std::optional<Insight> generateFocusScoreInsight(const WorkMetrics& metrics, const QDateTime& now);
    static std::optional<Insight> generateFragmentationInsight(const WorkMetrics& metrics, const QDateTime& now);
    static std::optional<Insight> detectPeakPerformance(const QList<FrameAnalysis>& frameAnalyses,
                                                        const QList<RecordingSession>& sessions, const QDateTime& now,
                                                        const QTimeZone& timeZone);
    static std::optional<Insight> generateCommunicationInsight(const WorkMetrics& metrics, const QDateTime& now);

    // Seconds from the session's start to its end, or to `now` while it has none.
    static double sessionLengthSeconds(const RecordingSession& session, const QDateTime& now);
};

} // namespace vesk
