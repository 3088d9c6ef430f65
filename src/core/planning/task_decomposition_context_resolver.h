#pragma once

#include "core/episodes/task_episode.h"
#include "core/planning/task_decomposition_frame_matching.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimeZone>

#include <optional>

namespace vesk {

// What the screen showed while the user worked on a task, for the decomposer's prompt and the
// dispatch preview, and the phrases that stand for the task in searches.
struct TaskDecompositionContext {
    enum class Source { linkedTask, sameDayScreenActivity, recentScreenActivity, taskMemoryOnly };

    QString text;  // never empty; at most 5,000 user-perceived characters
    std::optional<QString> sessionID;
    qsizetype matchedFrameCount = 0;  // the whole frame set, not only the frames in the text
    // Of those, the frames whose screenshot is on disk (none in text-only capture).
    qsizetype matchedScreenshotCount = 0;
    Source source = Source::taskMemoryOnly;
    QStringList searchQueries;

    bool operator==(const TaskDecompositionContext&) const = default;
};

namespace TaskDecompositionContextResolver {

inline constexpr qsizetype maxTextCharacters = 5000;
inline constexpr qsizetype maxEvidenceCharacters = 2000;
inline constexpr qsizetype framesInText = 6;

// An analysis and the frames of it chosen for the item, lowest frame index first.
struct SessionFrames {
    SessionAnalysis analysis;
    QList<FrameAnalysis> frames;
};

// The context of a plan item from its episode and the session analyses in `analysisFolder`
// ("session_<id>.json"): the session the episode names, else the best-matching screen activity of
// the item's day, else of the recent weeks, else the episode's memory alone; nothing when there is
// nothing to say. Days are those of `timeZone`. Blocking file reads: any thread but the main one.
// An episode's session reference is used only when it is a recording's name, so it cannot point
// outside the folder.
std::optional<TaskDecompositionContext> resolve(const TimelineItem& item, const std::optional<TaskEpisode>& episode,
                                                const QString& analysisFolder, const QTimeZone& timeZone);
// resolve() on a thread of `pool`, awaited.
QCoro::Task<std::optional<TaskDecompositionContext>> resolveInBackground(QThreadPool& pool, TimelineItem item,
                                                                         std::optional<TaskEpisode> episode,
                                                                         QString analysisFolder, QTimeZone timeZone);

std::optional<SessionFrames> inferSameDayContext(const TimelineItem& item, const QString& analysisFolder,
                                                 const QTimeZone& timeZone);
std::optional<SessionFrames> inferRecentContext(const TimelineItem& item, const QString& analysisFolder,
                                                const QTimeZone& timeZone);
// The files that may hold analyses of [from, to]: "session_*.json" whose name starts with a day
// from the day before `from` to the day of `to`, and those whose name holds no day. Input order.
QStringList sessionFiles(const QStringList& paths, const QDateTime& from, const QDateTime& to, const QTimeZone& timeZone);
// "yyyy-MM-dd" after "session_" in a file name, or nothing.
std::optional<QString> sessionDayKey(const QString& fileName);
QString dayKey(const QDateTime& date, const QTimeZone& timeZone);

} // namespace TaskDecompositionContextResolver

} // namespace vesk
