#pragma once

#include "core/capture/recording_session.h"
#include "core/segmentation/pending_action_generator.h"
#include "core/segmentation/relationship_context.h"
#include "core/segmentation/session_analysis.h"
#include "core/vision/task_group_summary.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// What a synthesis knows of the work period around a recording: the project its task segments
// belong to, the recordings of the same project just before it, and the text the knowledge base is
// searched with. Functions over values, except that gatherStreamSegments reads the stored analyses
// of earlier recordings from the analysis folder (an unreadable one counts as missing). Any thread.
class WorkPeriodContext {
public:
    // The one project the relationship memory finds for the segments; none when none or several,
    // and without a memory.
    static std::optional<QString> inferProjectID(const RelationshipContext* relationshipMemory,
                                                 const QList<TaskSegment>& tasks);
    // The knowledge-base query of the first 100 segments: names, descriptions and last two steps.
    static QString knowledgeQuery(const QList<TaskSegment>& tasks);
    // The knowledge-base query of the segmenter's first 80 groups: their samples.
    static QString knowledgeQuery(const QList<TaskGroupSummary>& groups);
    // The analysed recordings of `sessions` of the same project that end at most 900 s before the
    // current one (at most 4, oldest first), followed by the current recording; the current one
    // alone when it is not among `sessions`. Labels are local "HH:mm-HH:mm".
    static QList<PendingActionGenerator::StreamSegmentInput>
    gatherStreamSegments(const QList<RecordingSession>& sessions, const RelationshipContext* relationshipMemory,
                         const QList<FrameAnalysis>& currentFrameAnalyses, const QList<TaskSegment>& currentTasks,
                         const std::optional<QString>& currentSessionId,
                         const std::optional<QString>& currentProjectID);
};

} // namespace vesk
