// The selected session's application usage, timeline bars and folder, and the user's frame
// feedback with the post-processing profile it asks for.
#include "core/sessions/session_store.h"

#include "core/base/json.h"
#include "core/base/uuid.h"
#include "core/segmentation/app_colors.h"
#include "core/sessions/session_store_internal.h"
#include "platform/workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>

namespace vesk {

using namespace sessionstore;

namespace {

// The name with the highest count, the first in name order on a tie.
std::optional<std::pair<QString, qsizetype>> leader(const QMap<QString, qsizetype>& counts)
{
    std::optional<std::pair<QString, qsizetype>> best;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (!best || it.value() > best->second)
            best = std::make_pair(it.key(), it.value());
    }
    return best;
}

std::optional<QString> dominantAppName(const TaskSegment& task, const QHash<qint64, const FrameAnalysis*>& frameByIndex)
{
    QMap<QString, qsizetype> stepCounts;
    for (const TaskStep& step : task.steps) {
        if (!step.appName.isEmpty())
            ++stepCounts[step.appName];
    }
    if (const auto best = leader(stepCounts)) {
        if (double(best->second) / double(std::max<qsizetype>(task.steps.size(), 1)) >= 0.5)
            return best->first;
    }
    QMap<QString, qsizetype> frameCounts;
    qsizetype counted = 0;
    const qint64 first = std::min(task.startFrameIndex, task.endFrameIndex);
    const qint64 last = std::max(task.startFrameIndex, task.endFrameIndex);
    for (qint64 index = first; index <= last; ++index) {
        const auto it = frameByIndex.constFind(index);
        if (it == frameByIndex.constEnd() || (*it)->appName.isEmpty())
            continue;
        ++frameCounts[(*it)->appName];
        ++counted;
    }
    const auto best = leader(frameCounts);
    if (!best || double(best->second) / double(counted) < 0.5)
        return std::nullopt;
    return best->first;
}

} // namespace

void SessionStore::updateAppUsage(const QList<CaptureFrame>& frames)
{
    QMap<QString, qint64> counts;
    for (const CaptureFrame& frame : frames) {
        const QString& name = frame.accessibility.appName;
        if (!name.isEmpty() && name != QLatin1String("Unknown"))
            ++counts[name];
    }
    updateAppUsageFromCounts(counts);
}

void SessionStore::updateAppUsageFromCounts(const QMap<QString, qint64>& counts)
{
    qint64 total = 0;
    for (const qint64 count : counts)
        total += count;
    if (total < 1)
        total = 1;
    QList<std::pair<QString, qint64>> pairs;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        pairs.append({it.key(), it.value()});
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    colors().clear();
    QList<AppUsageItem> items;
    for (const auto& [name, count] : pairs)
        items.append({newUUIDString(), name, count, double(count) / double(total) * 100.0, colors().color(name)});
    setAppUsageData(items);
}

QList<TimelineEntry> SessionStore::makeTimelineEntries(const QList<FrameAnalysis>& frameAnalyses,
                                                       const QList<TaskSegment>& tasks,
                                                       const std::optional<RecordingSession>& session) const
{
    return makeTimelineEntries(frameAnalyses, tasks, session, colors());
}

QList<TimelineEntry> SessionStore::makeTimelineEntries(const QList<FrameAnalysis>& frameAnalyses,
                                                       const QList<TaskSegment>& tasks,
                                                       const std::optional<RecordingSession>& session, AppColors& colors)
{
    if (tasks.isEmpty())
        return {};
    QList<const FrameAnalysis*> sorted;
    QHash<qint64, const FrameAnalysis*> frameByIndex;
    for (const FrameAnalysis& frame : frameAnalyses) {
        sorted.append(&frame);
        frameByIndex.insert(frame.frameIndex, &frame);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FrameAnalysis* a, const FrameAnalysis* b) { return a->frameIndex < b->frameIndex; });

    QList<TimelineEntry> entries;
    for (const TaskSegment& task : tasks) {
        const FrameAnalysis* start = nullptr;
        for (const FrameAnalysis* frame : sorted) {
            if (frame->frameIndex == task.startFrameIndex) {
                start = frame;
                break;
            }
        }
        if (!start) {
            const auto it = std::find_if(sorted.begin(), sorted.end(),
                                         [&](const FrameAnalysis* f) { return f->frameIndex >= task.startFrameIndex; });
            start = it != sorted.end() ? *it : (sorted.isEmpty() ? nullptr : sorted.first());
        }
        const FrameAnalysis* end = nullptr;
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
            if ((*it)->frameIndex == task.endFrameIndex) {
                end = *it;
                break;
            }
        }
        if (!end) {
            for (auto it = sorted.rbegin(); it != sorted.rend() && !end; ++it) {
                if ((*it)->frameIndex <= task.endFrameIndex)
                    end = *it;
            }
            if (!end && !sorted.isEmpty())
                end = sorted.last();
        }

        QDateTime startTime;
        if (start)
            startTime = start->timestamp;
        else if (session)
            startTime = session->startTime;
        else
            continue;
        QDateTime endTime = end ? end->timestamp : (session && session->endTime ? *session->endTime : startTime);
        if (startTime >= endTime)
            endTime = startTime;
        const QString app = dominantAppName(task, frameByIndex).value_or(start ? start->appName : QString());
        entries.append({newUUIDString(), app, task.taskName, task.startFrameIndex, task.endFrameIndex, startTime, endTime,
                        colors.color(app)});
    }
    return entries;
}

QCoro::Task<bool> SessionStore::openSessionInFinder(RecordingSession session) const
{
    const QPointer<Workspace> workspace(dependencies_.workspace);
    if (!workspace)
        co_return false;
    const QString shots = QDir(session.directory).filePath(QStringLiteral("screenshots"));
    // The opener's answer, not its start: a desktop without a file manager is a failure.
    auto opening = workspace->openUrlAwaitingHandler(QUrl::fromLocalFile(QFileInfo::exists(shots) ? shots : session.directory));
    co_return co_await std::move(opening);
}

QStringList SessionStore::loadScreenshotPaths(const RecordingSession& session)
{
    const QDir shots(QDir(session.directory).filePath(QStringLiteral("screenshots")));
    if (!shots.exists())
        return {};
    QStringList names = shots.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
    names.removeIf([](const QString& name) {
        return !name.endsWith(QLatin1String(".jpg")) && !name.endsWith(QLatin1String(".jpeg"))
            && !name.endsWith(QLatin1String(".png"));
    });
    std::sort(names.begin(), names.end());
    QStringList paths;
    for (const QString& name : names)
        paths.append(shots.absoluteFilePath(name));
    return paths;
}

// --- Frame feedback ---

namespace {

std::optional<SessionFeedback> readFeedbackFile(const QString& path, bool* undecodable = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(JsonFile::readOpenFile(file).value_or(QByteArray()));
    try {
        if (!document.isObject())
            throw DecodeError("not an object");
        return SessionFeedback::fromJson(document.object());
    } catch (const DecodeError&) {
        if (undecodable)
            *undecodable = true;
        return std::nullopt;
    }
}

} // namespace

void SessionStore::loadFeedback(const QString& sessionId)
{
    const auto path = analysisPath(analysisDirectory(), feedbackFilePrefix, sessionId);
    setCurrentFeedback(path ? readFeedbackFile(*path) : std::nullopt);
}

bool SessionStore::submitFeedback(qint64 frameIndex, bool isCorrect, const QList<FeedbackIssue>& issues,
                                  const std::optional<QString>& comment)
{
    if (!selectedSessionId_)
        return false;
    const QString sessionId = *selectedSessionId_;
    // The loaded feedback may still be the previous session's while the new selection loads: a
    // judgement belongs in the file of the session it was given in.
    if (currentFeedback_ && currentFeedback_->sessionId != sessionId)
        loadFeedback(sessionId);
    const FrameFeedback entry{sessionId, frameIndex, isCorrect, issues, comment, clock().now()};
    SessionFeedback feedback = currentFeedback_.value_or(SessionFeedback{sessionId, {}});
    feedback.feedbacks.removeIf([frameIndex](const FrameFeedback& f) { return f.frameIndex == frameIndex; });
    feedback.feedbacks.append(entry);
    const std::optional<SessionFeedback> before = currentFeedback_;
    setCurrentFeedback(feedback);
    if (saveFeedback())
        return true;
    // A verdict that is not on disk is not shown as given.
    setCurrentFeedback(before);
    return false;
}

bool SessionStore::saveFeedback()
{
    if (!currentFeedback_)
        return true;
    const auto path = analysisPath(analysisDirectory(), feedbackFilePrefix, currentFeedback_->sessionId);
    if (!path)
        return false;
    bool undecodable = false;
    if (QFileInfo::exists(*path) && !readFeedbackFile(*path, &undecodable) && undecodable
        && JsonFile::keepAside(*path, storeWarnTag, QStringLiteral("cannot be decoded")).isEmpty()) {
        warn(QStringLiteral("%1 cannot be decoded or kept aside; the new feedback is not written").arg(*path));
        return false;
    }
    QString error;
    if (!JsonFile::writeBytes(*path, json::pretty(QJsonDocument(currentFeedback_->toJson())), &error)) {
        warn(QStringLiteral("could not write %1: %2").arg(*path, error));
        return false;
    }
    return true;
}

std::optional<FrameFeedback> SessionStore::feedback(qint64 frameIndex) const
{
    if (!currentFeedback_)
        return std::nullopt;
    for (const FrameFeedback& entry : currentFeedback_->feedbacks) {
        if (entry.frameIndex == frameIndex)
            return entry;
    }
    return std::nullopt;
}

QList<FrameFeedback> SessionStore::loadAllFeedbackEntries() const
{
    const QDir folder(analysisDirectory());
    QList<FrameFeedback> entries;
    for (const QString& name : folder.entryList(QDir::Files, QDir::NoSort)) {
        if (!name.startsWith(feedbackFilePrefix) || !name.endsWith(QLatin1String(".json")))
            continue;
        if (const auto feedback = readFeedbackFile(folder.filePath(name)))
            entries.append(feedback->feedbacks);
    }
    return entries;
}

FeedbackAdaptiveProfile SessionStore::adaptiveProfile(const std::optional<QString>& sessionId) const
{
    QList<FrameFeedback> entries = loadAllFeedbackEntries();
    if (entries.isEmpty())
        return {};
    if (sessionId) {
        const QList<FrameFeedback> all = entries;
        for (const FrameFeedback& entry : all) {
            if (entry.sessionId == *sessionId)
                entries.append(entry);
        }
    }
    return feedbackAdaptiveProfile(entries);
}

} // namespace vesk
