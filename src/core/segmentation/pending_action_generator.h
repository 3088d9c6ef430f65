#pragma once

#include "core/segmentation/frame_analysis.h"
#include "core/segmentation/task_segment.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vesk {

// Turns a recording's task segments into suggestion material.
class PendingActionGenerator {
public:
    // The numbered plain-text description of one recording's task segments that the session
    // synthesis prompt receives; empty exactly when there are no segments.
    static QString buildTaskSummariesText(const QList<FrameAnalysis>& frameAnalyses,
                                          const QList<TaskSegment>& tasks);

private:
    // Contact names of the frames that belong to the task, in order of first occurrence.
    static QStringList extractContacts(const QList<FrameAnalysis>& frameAnalyses, const TaskSegment& task);
};

} // namespace vesk
