#pragma once

#include "core/inbox/suggestion_completion.h"
#include "core/segmentation/frame_analysis.h"
#include "core/segmentation/task_segment.h"

#include <QList>

namespace vesk {

// Turns a finalised session's frames and task steps into dated evidence that open suggestions may
// have been done: per frame its step, reasoning and window title, then per task step the step's
// description with its frame's facts. At most the last 400 items, so frame evidence goes first.
// Pure; any thread.
class CompletionEvidenceBuilder {
public:
    CompletionEvidenceBuilder() = delete;
    static constexpr int maxItems = 400;
    static QList<CompletionEvidence> completionEvidence(const QList<FrameAnalysis>& frameAnalyses,
                                                        const QList<TaskSegment>& tasks);
};

} // namespace vesk
