#include "core/segmentation/storyline_builder.h"

#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/config/vesk_date_formatters.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <exception>

namespace vesk {

namespace {

const QString kSeparator = QStringLiteral(" · ");

double storylineSeconds(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

StorylineBuilder::Result skipped(QString reason)
{
    return StorylineBuilder::Result{{}, std::move(reason)};
}

} // namespace

QString StorylineBuilder::clock(const QDateTime& date)
{
    // No locale, time zone or calendar: the user's own clock.
    return VeskDateFormatters::string(date, QStringLiteral("HH:mm"));
}

QMap<qint64, QDateTime> StorylineBuilder::frameTimeIndex(const QList<FrameAnalysis>& frameAnalyses)
{
    QMap<qint64, QDateTime> index;
    for (const auto& frame : frameAnalyses)
        index.insert(frame.frameIndex, frame.timestamp);
    return index;
}

std::optional<StorylineBuilder::TimeWindow> StorylineBuilder::timeWindow(const TaskSegment& task,
                                                                         const QMap<qint64, QDateTime>& timeByFrame)
{
    const qint64 lo = std::min(task.startFrameIndex, task.endFrameIndex);
    const qint64 hi = std::max(task.startFrameIndex, task.endFrameIndex);
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    if (const auto it = timeByFrame.constFind(lo); it != timeByFrame.constEnd())
        start = *it;
    if (const auto it = timeByFrame.constFind(hi); it != timeByFrame.constEnd())
        end = *it;
    if (!start || !end) {
        QList<QDateTime> inside;
        for (auto it = timeByFrame.lowerBound(lo); it != timeByFrame.constEnd() && it.key() <= hi; ++it)
            inside.append(*it);
        std::sort(inside.begin(), inside.end());
        if (!inside.isEmpty()) {
            if (!start)
                start = inside.first();
            if (!end)
                end = inside.last();
        }
    }
    if (!start || !end)
        return std::nullopt;
    return TimeWindow{std::min(*start, *end), std::max(*start, *end)};
}

StorylineTaskInput StorylineBuilder::makeInput(const TaskSegment& task, const QMap<qint64, QDateTime>& timeByFrame)
{
    const auto window = timeWindow(task, timeByFrame);
    const double duration = window ? std::max(0.0, storylineSeconds(window->first, window->second)) : 0.0;
    const QStringList parts = task.description.split(kSeparator);

    StorylineTaskInput input;
    input.taskId = task.taskId;
    input.taskName = task.taskName;
    const QString intent = text::trimmed(parts.first());
    input.intent = intent.isEmpty() ? task.taskName : intent;
    QString app;
    if (!task.steps.isEmpty())
        app = task.steps.first().appName;
    else if (parts.size() >= 2)
        app = parts[1];
    input.appName = app.isEmpty() ? QStringLiteral("未知应用") : app;
    input.clockRange = window ? clock(window->first) + QLatin1Char('-') + clock(window->second) : QStringLiteral("未知时段");
    input.durationMinutes = std::max<qint64>(1, qint64(std::round(duration / 60.0)));
    return input;
}

Storyline StorylineBuilder::build(QString title, QString summary, QStringList taskIds,
                                  const QHash<QString, TaskSegment>& byId, const QMap<qint64, QDateTime>& timeByFrame)
{
    Storyline storyline;
    storyline.id = newUUIDString();
    storyline.title = std::move(title);
    storyline.summary = std::move(summary);
    std::optional<QDateTime> earliest;
    std::optional<QDateTime> latest;
    std::optional<double> working;
    for (const auto& id : taskIds) {
        const auto window = timeWindow(byId.value(id), timeByFrame);
        if (!window)
            continue;
        earliest = earliest ? std::min(*earliest, window->first) : window->first;
        latest = latest ? std::max(*latest, window->second) : window->second;
        // Working time adds up the task windows; overlapping windows count twice.
        working = working.value_or(0.0) + std::max(0.0, storylineSeconds(window->first, window->second));
    }
    storyline.taskIds = std::move(taskIds);
    storyline.startTime = earliest;
    storyline.endTime = latest;
    storyline.totalSeconds = working;
    return storyline;
}

StorylineBuilder::Result StorylineBuilder::assemble(const QList<VLMClient::StorylineDraft>& drafts,
                                                    const QList<TaskSegment>& tasks,
                                                    const QMap<qint64, QDateTime>& timeByFrame)
{
    if (drafts.isEmpty())
        return skipped(QStringLiteral("主线归纳返回空结果"));

    QHash<QString, qsizetype> position;
    QHash<QString, TaskSegment> byId;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (!position.contains(tasks[i].taskId)) {
            position.insert(tasks[i].taskId, i);
            byId.insert(tasks[i].taskId, tasks[i]);
        }
    }

    QSet<QString> claimed;
    QList<Storyline> storylines;
    for (const auto& draft : drafts) {
        const QString title = text::trimmed(draft.title);
        if (title.isEmpty())
            continue;
        QStringList kept;
        for (const auto& id : draft.taskIds) {
            if (byId.contains(id) && !claimed.contains(id)) {
                claimed.insert(id);
                kept.append(id);
            }
        }
        if (kept.isEmpty())
            continue;
        std::stable_sort(kept.begin(), kept.end(),
                         [&](const QString& a, const QString& b) { return position.value(a) < position.value(b); });
        storylines.append(build(title, text::trimmed(draft.summary), kept, byId, timeByFrame));
    }

    const double coverage = tasks.isEmpty() ? 0.0 : double(claimed.size()) / double(tasks.size());
    if (storylines.isEmpty() || coverage < coverageFloor)
        return skipped(QString::asprintf("主线归纳覆盖率 %.0f%% 低于下限 %.0f%%，判定失败并降级", coverage * 100,
                                         coverageFloor * 100));

    QStringList leftovers;
    for (const auto& task : tasks) {
        if (!claimed.contains(task.taskId))
            leftovers.append(task.taskId);
    }
    if (!leftovers.isEmpty())
        storylines.append(build(QStringLiteral("零散操作"), QStringLiteral("未归入任何主线的零散片段。"), leftovers, byId,
                                timeByFrame));

    std::stable_sort(storylines.begin(), storylines.end(), [](const Storyline& a, const Storyline& b) {
        if (a.startTime && b.startTime)
            return *a.startTime < *b.startTime;
        if (a.startTime || b.startTime)
            return bool(a.startTime);
        return a.title < b.title;
    });
    return Result{storylines, std::nullopt};
}

QCoro::Task<StorylineBuilder::Result> StorylineBuilder::summarize(VLMClient* vlmClient, QList<TaskSegment> tasks,
                                                                  QList<FrameAnalysis> frameAnalyses)
{
    const qsizetype n = tasks.size();
    if (n < minimumTaskCount)
        co_return skipped(QStringLiteral("任务数 ") + QString::number(n) + QStringLiteral(" < 3，无需归纳主线"));
    if (n > maximumTaskCount)
        co_return skipped(QStringLiteral("任务数 ") + QString::number(n) + QStringLiteral(" 超过上限 ")
                          + QString::number(maximumTaskCount) + QStringLiteral("，跳过主线归纳"));

    const QMap<qint64, QDateTime> timeByFrame = frameTimeIndex(frameAnalyses);
    QList<StorylineTaskInput> inputs;
    for (const auto& task : tasks)
        inputs.append(makeInput(task, timeByFrame));

    QList<VLMClient::StorylineDraft> drafts;
    try {
        drafts = co_await vlmClient->summarizeStorylines(inputs);
    } catch (const std::exception& error) {
        // The failure is the result: the pipeline prints the reason on its storyline line.
        co_return skipped(QStringLiteral("主线归纳调用失败：") + QString::fromUtf8(error.what()));
    }
    co_return assemble(drafts, tasks, timeByFrame);
}

} // namespace vesk
