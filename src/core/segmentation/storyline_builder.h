#pragma once

#include "core/segmentation/frame_analysis.h"
#include "core/segmentation/storyline.h"
#include "core/segmentation/task_segment.h"
#include "core/vision/vlm_client.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace vesk {

// Groups a finished session's tasks into the few lines of work the user was pushing forward: the
// model proposes storylines over compact task lines, and the drafts are checked against the real
// tasks, given time spans and working time, completed by a leftovers storyline and sorted in time.
// When no sound result is possible there are no storylines and a Chinese reason instead. No state,
// no log lines of its own.
class StorylineBuilder {
public:
    struct Result {
        QList<Storyline> storylines;       // empty whenever skipReason is present
        std::optional<QString> skipReason;

        bool operator==(const Result&) const = default;
    };

    // A task's time window: start and end, start never after end.
    using TimeWindow = std::pair<QDateTime, QDateTime>;

    static constexpr qsizetype minimumTaskCount = 3;
    static constexpr qsizetype maximumTaskCount = 200;
    static constexpr double coverageFloor = 0.6;

    // Checks the task count, asks the model through `vlmClient` (kept alive by the caller until the
    // task finishes) and assembles the answer. Never throws: a failed request becomes the reason
    // "主线归纳调用失败：" and the error's description. Main thread.
    static QCoro::Task<Result> summarize(VLMClient* vlmClient, QList<TaskSegment> tasks,
                                         QList<FrameAnalysis> frameAnalyses);

    // Validates the drafts in the model's order (the first draft to name a task wins it), checks
    // coverage, adds the leftovers and sorts. Pure.
    static Result assemble(const QList<VLMClient::StorylineDraft>& drafts, const QList<TaskSegment>& tasks,
                           const QMap<qint64, QDateTime>& timeByFrame);

    // Frame index to capture time; a later frame with the same index wins.
    static QMap<qint64, QDateTime> frameTimeIndex(const QList<FrameAnalysis>& frameAnalyses);
    // The times of the task's first and last frame; where either is missing, the earliest or latest
    // recorded frame inside the task's range.
    static std::optional<TimeWindow> timeWindow(const TaskSegment& task, const QMap<qint64, QDateTime>& timeByFrame);
    // One task line of the request: intent and application read from the task's description and
    // steps, "HH:mm-HH:mm" (or "未知时段") and whole minutes, at least 1.
    static StorylineTaskInput makeInput(const TaskSegment& task, const QMap<qint64, QDateTime>& timeByFrame);

private:
    static QString clock(const QDateTime& date);
    static Storyline build(QString title, QString summary, QStringList taskIds, const QHash<QString, TaskSegment>& byId,
                           const QMap<qint64, QDateTime>& timeByFrame);
};

} // namespace vesk
