#pragma once

#include "core/insights/work_summary.h"
#include "core/segmentation/frame_analysis.h"
#include "core/segmentation/session_analysis.h"
#include "core/segmentation/task_segment.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace vesk {

// Builds the workspace work summary from stored session analyses: pure computation over values,
// no model call, no file, no state. Entries with equal counts keep the order in which they were
// first met. Runs on any one thread at a time (the insight store calls it on the main thread or
// on its worker).
class WorkSummaryGenerator {
public:
    WorkSummaryGenerator() = delete;

    static inline const QString emptySummarySentence = QStringLiteral("暂无可汇总的录制分析数据");

    // Takes the analyses one at a time, so that a long history never has to be held in memory at
    // once: of each analysis it keeps only what the summary reads, a few dozen bytes per frame
    // with the repeated texts (applications, topics, task names, steps, contacts) stored once.
    // finish() gives what generate() gives for the same analyses in the same order.
    class Accumulator {
    public:
        Accumulator();
        ~Accumulator();
        Accumulator(Accumulator&&) noexcept;
        Accumulator& operator=(Accumulator&&) noexcept;

        void add(const SessionAnalysis& analysis);
        // The summary of every analysis added so far; the parameters are those of generate().
        WorkSummary finish(const QString& ownerName, const QStringList& ownerNames, const QDateTime& now);

    private:
        struct State;
        std::unique_ptr<State> state_;
    };

    // `ownerName` becomes the desk's owner and opens the one-line summary; `ownerNames` (the
    // owner's names and aliases) only keep the owner out of the contacts. `now` is the summary's
    // generation time. Logs one "[WorkSummary]" line when owner names filter the contacts.
    static WorkSummary generate(const QList<SessionAnalysis>& analyses, const QString& ownerName,
                                const QStringList& ownerNames, const QDateTime& now);

    // The steps that do not read frames, exposed for their tests.
    // (completed, pending)
    static std::pair<QStringList, QStringList> buildTaskStatus(const QList<TaskSegment>& tasks);
    static QStringList buildProcessSteps(const QList<WorkSummaryTimelineItem>& timeline);
    static QString buildOneLiner(const QString& ownerName, const QList<TopicSummary>& topics,
                                 const QList<ContactSummary>& contacts, qint64 totalMinutes, qint64 completedCount,
                                 qint64 pendingCount);

    // Lower-cased, with every space and no-break space removed.
    static QString normalizedName(const QString& name);

private:
    // One frame as the summary reads it, and the texts its fields point into (see the .cpp).
    struct Frame;
    struct Texts;

    static qint64 totalDurationMinutes(const QList<Frame>& frames);
    static QList<TopicSummary> buildTopicSummaries(const QList<Frame>& activeFrames, const Texts& texts,
                                                   qint64 totalDurationMinutes);
    static QList<ContactSummary> buildContactSummaries(const QList<Frame>& activeFrames, const Texts& texts,
                                                       const QStringList& ownerNames);
    static QList<WorkSummaryTimelineItem> buildTimeline(const QList<Frame>& frames, const Texts& texts);
    // The item of the run of frames from `from` to `to`, both inclusive; none for an idle run.
    static std::optional<WorkSummaryTimelineItem> makeTimelineItem(const QList<Frame>& frames, const Texts& texts,
                                                                   qsizetype from, qsizetype to);
    static QStringList buildScopeApps(const QList<Frame>& activeFrames, const Texts& texts);
};

} // namespace vesk
