#pragma once

#include "core/vision/task_group_summary.h"
#include "core/segmentation/task_segment.h"
#include "core/segmentation/task_segmentation_diagnostics.h"
#include "core/vision/vlm_analysis.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace vesk {

// Cuts the analysed frames of one recording (or one analysis window) into task segments in three
// stages: rule groups by application and window title joined across short gaps; a semantic pass in
// which an optional refiner (in practice the vision model) names each group and hints at joins, with
// local fallback decisions when it is absent or fails; and assembly of the joined groups into
// segments with steps, name, description and confidence.
//
// Fed one frame at a time in capture order by its single owner, which must not call addAnalysis or
// another finalize while a finalize is running. Holds no lock and writes no log lines.
class TaskAnalyzer {
public:
    // Names and merge hints for the stage-1 groups. Called at most once per finalize, with every
    // group's summary in group order; may throw, and may answer with fewer, more or other groups.
    // The analyzer owns the function; a coroutine lambda stored here may capture what it needs,
    // since the function outlives every finalize that awaits it.
    using SemanticRefiner = std::function<QCoro::Task<QList<TaskGroupSemanticDecision>>(QList<TaskGroupSummary>)>;

    // One frame as it was passed in; names and titles are stored untrimmed.
    struct FrameRecord {
        qint64 frameIndex = 0;
        QDateTime timestamp;
        VLMAnalysis analysis;
        QString appName;
        QString windowTitle;

        bool operator==(const FrameRecord&) const = default;
        // Active unless the model called the frame idle or switching.
        bool isActive() const;
    };

    // A run of frames named "g0", "g1", ... in the order the groups were opened. Never empty when
    // built here; an empty one has the year-1 sentinel as its start and end.
    struct RuleGroup {
        QString groupId;
        QList<FrameRecord> records;

        QDateTime startTime() const;
        QDateTime endTime() const;
    };

    // Stage-1 groups joined by the merge hints, in order.
    struct MergedGroup {
        QStringList groupIds;
        QList<FrameRecord> records;
    };

    // What getHistory returns for one frame.
    struct HistoryEntry {
        qint64 frameIndex = 0;
        VLMAnalysis analysis;
        QString appName;

        bool operator==(const HistoryEntry&) const = default;
    };

    // Maximum seconds between two groups of one application that may still be joined.
    static constexpr double appGapSeconds = 180.0;

    explicit TaskAnalyzer(std::optional<SemanticRefiner> semanticRefiner = std::nullopt);

    // Appends the frame to the history and counts idle and switching frames.
    void addAnalysis(qint64 frameIndex, VLMAnalysis analysis, QString appName, QString windowTitle,
                     QDateTime timestamp);
    QList<HistoryEntry> getHistory() const;
    qint64 getIdleFrameCount() const { return idleFrameCount_; }
    qint64 getTransitionFrameCount() const { return transitionFrameCount_; }

    // Segments the whole history afresh, replacing the previous segments and diagnostics. Suspends
    // only while the refiner runs; a refiner failure falls back to local decisions, so this never
    // throws. Segment ids restart at task_001 on every call.
    QCoro::Task<void> finalize();
    const QList<TaskSegment>& getDetectedTasks() const { return detectedTasks_; }
    const std::optional<TaskSegmentationDiagnostics>& getSegmentationDiagnostics() const { return lastDiagnostics_; }

    // --- Pure rules of the stages (any thread) ---

    // Edit distance in user-perceived characters, canonically equivalent characters being equal.
    static qint64 levenshteinDistance(const QString& a, const QString& b);
    // Trimmed titles whose distance is below 30 % of the longer one; two empty titles are similar.
    static bool isWindowTitleSimilar(const QString& a, const QString& b);
    // 1 minus the relative edit distance of the trimmed texts; 0 when either is empty.
    static double similarityScore(const QString& a, const QString& b);

    // Stage 1 over the active records in history order: (raw groups, groups after the app-gap merge).
    static std::pair<QList<RuleGroup>, QList<RuleGroup>> buildRuleGroups(const QList<FrameRecord>& records);
    static QList<RuleGroup> mergeByAppGap(const QList<RuleGroup>& groups, double maxGapSeconds);

    // The refiner's view of one group: samples trimmed, distinct, capped, in history order.
    static TaskGroupSummary summarize(const RuleGroup& group);
    // The most common trimmed non-empty value; on a tie the one that occurs first.
    static std::optional<QString> mostFrequent(const QStringList& values);
    // One local decision per summary (confidence 70, no join hint).
    static QList<TaskGroupSemanticDecision> fallbackDecisions(const QList<TaskGroupSummary>& summaries);
    // One decision per summary: the refined one with its group id (a later duplicate wins), else
    // the local one with confidence 60; refined decisions for unknown groups are dropped.
    static QList<TaskGroupSemanticDecision> mergeFallbackWithRefined(const QList<TaskGroupSummary>& summaries,
                                                                     const QList<TaskGroupSemanticDecision>& refined);
    // Left-to-right chaining: each pair test looks at two adjacent stage-1 groups themselves.
    static QList<MergedGroup> applyMergeHints(const QList<RuleGroup>& groups,
                                              const QHash<QString, TaskGroupSemanticDecision>& decisionByGroup,
                                              const QHash<QString, TaskGroupSummary>& summaryByGroup);
    static bool shouldApplySemanticMerge(const RuleGroup& current, const RuleGroup& next,
                                         const TaskGroupSemanticDecision* currentDecision,
                                         const TaskGroupSemanticDecision* nextDecision,
                                         const TaskGroupSummary* currentSummary, const TaskGroupSummary* nextSummary);
    // "1 秒", "59 秒", "1 分钟", "61 分 1 秒": whole seconds, no hour unit.
    static QString formatDuration(double seconds);

private:
    QCoro::Task<QList<TaskGroupSemanticDecision>> resolveSemanticDecisions(QList<TaskGroupSummary> summaries);
    TaskSegment assembleSegment(const MergedGroup& group,
                                const QHash<QString, TaskGroupSemanticDecision>& decisionByGroup);

    QList<FrameRecord> analysisHistory_;
    QList<TaskSegment> detectedTasks_;
    qint64 taskCounter_ = 0;
    std::optional<SemanticRefiner> semanticRefiner_;
    std::optional<TaskSegmentationDiagnostics> lastDiagnostics_;
    qint64 idleFrameCount_ = 0;
    qint64 transitionFrameCount_ = 0;
};

} // namespace vesk
