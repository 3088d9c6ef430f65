#pragma once

#include "core/insights/work_summary.h"
#include "core/segmentation/frame_analysis.h"
#include "core/segmentation/session_analysis.h"
#include "core/segmentation/task_segment.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace vesk {

// Builds the workspace work summary from stored session analyses: pure computation over values,
// no model call, no file, no state. Entries with equal counts keep the order in which they were
// first met. Main thread (its only caller is the insight store).
class WorkSummaryGenerator {
public:
    WorkSummaryGenerator() = delete;

    static inline const QString emptySummarySentence = QStringLiteral("暂无可汇总的录制分析数据");

    // `ownerName` becomes the desk's owner and opens the one-line summary; `ownerNames` (the
    // owner's names and aliases) only keep the owner out of the contacts. `now` is the summary's
    // generation time. Logs one "[WorkSummary]" line when owner names filter the contacts.
    static WorkSummary generate(const QList<SessionAnalysis>& analyses, const QString& ownerName,
                                const QStringList& ownerNames, const QDateTime& now);

    // The steps, exposed for their tests.
    static qint64 totalDurationMinutes(const QList<FrameAnalysis>& frames);
    static QList<TopicSummary> buildTopicSummaries(const QList<FrameAnalysis>& activeFrames, qint64 totalDurationMinutes);
    static QList<ContactSummary> buildContactSummaries(const QList<FrameAnalysis>& activeFrames,
                                                       const QStringList& ownerNames);
    static QList<WorkSummaryTimelineItem> buildTimeline(const QList<FrameAnalysis>& frames);
    // (completed, pending)
    static std::pair<QStringList, QStringList> buildTaskStatus(const QList<TaskSegment>& tasks);
    static QStringList buildScopeApps(const QList<FrameAnalysis>& activeFrames);
    static QStringList buildProcessSteps(const QList<WorkSummaryTimelineItem>& timeline);
    static QString buildOneLiner(const QString& ownerName, const QList<TopicSummary>& topics,
                                 const QList<ContactSummary>& contacts, qint64 totalMinutes, qint64 completedCount,
                                 qint64 pendingCount);

    // Lower-cased, with every space and no-break space removed.
    static QString normalizedName(const QString& name);
};

} // namespace vesk
