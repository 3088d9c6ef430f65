#pragma once

#include <QtGlobal>

namespace vesk {

// The thresholds of session post-processing, chosen from the user's frame feedback by the session
// store: a stricter set (0.78, 1, 0.72, 0.62, 0.58) when much negative feedback names a wrong task
// or wrong content, and an idle threshold of 70 when much of it names a wrong state. Similarities
// are Dice coefficients of character bigrams (0 to 1).
struct FeedbackAdaptiveProfile {
    double taskNameUnifySimilarity = 0.7;
    qint64 shortSegmentMaxLength = 2; // frames
    double shortSegmentTaskSimilarity = 0.65;
    double shortSegmentIntentSimilarity = 0.55;
    double shortSegmentGoalSimilarity = 0.5;
    qint64 idleConfidenceThreshold = 60; // points of the model's 0 to 100 confidence

    bool operator==(const FeedbackAdaptiveProfile&) const = default;
};

} // namespace vesk
