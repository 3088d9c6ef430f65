#pragma once

#include "core/segmentation/feedback_adaptive_profile.h"
#include "core/segmentation/frame_analysis.h"
#include "core/segmentation/task_segment.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// Cleans a finished session before it is stored: three passes over the frames (an idle safety net,
// unification of near-identical task names, absorption of short task runs into their predecessor),
// then the task list is settled (tasks whose frames are all inactive are dropped; with no tasks at
// all, tasks are rebuilt from the cleaned frames). Tasks passed in are never renamed or re-cut:
// new names reach tasks only when they are rebuilt. No state, no log lines; main thread.
class PostProcessor {
public:
    struct SegmentationTrace {
        qint64 inputTaskCount = 0;
        qint64 droppedInactiveTaskCount = 0; // 0 when tasks were rebuilt or no frames were given
        bool usedFallback = false;           // tasks were rebuilt from the frames
        qint64 persistedTaskCount = 0;

        bool operator==(const SegmentationTrace&) const = default;
    };

    // Replaces both lists by their processed versions. With no frames nothing changes.
    static SegmentationTrace process(QList<FrameAnalysis>& frameAnalyses, QList<TaskSegment>& tasks,
                                     const FeedbackAdaptiveProfile& adaptiveProfile);

    // --- Supporting rules (pure) ---

    // Pairs of adjacent user-perceived characters; a text of fewer than two is its own only element.
    static QSet<QString> bigrams(const QString& text);
    static double diceSimilarity(const QString& a, const QString& b);
    // "step · application · duration", or "application · duration" without a step; "" for no frames.
    static QString describeSegment(const QList<FrameAnalysis>& frames);
    // The most common trimmed non-empty text; on a tie the one met first.
    static std::optional<QString> mostFrequentNonEmpty(const QStringList& values);
    static QString formatDuration(double seconds);

private:
    static void applyIdleSafetyNet(QList<FrameAnalysis>& frames, const FeedbackAdaptiveProfile& profile);
    static void unifyTaskNames(QList<FrameAnalysis>& frames, const FeedbackAdaptiveProfile& profile);
    static void mergeShortSegments(QList<FrameAnalysis>& frames, const FeedbackAdaptiveProfile& profile);
    static QList<TaskSegment> dropFullyInactiveTasks(const QList<TaskSegment>& tasks,
                                                     const QList<FrameAnalysis>& frameAnalyses);
    static QList<TaskSegment> reaggregateTasks(const QList<FrameAnalysis>& frames);
};

} // namespace vesk
