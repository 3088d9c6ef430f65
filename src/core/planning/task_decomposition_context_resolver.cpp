#include "core/planning/task_decomposition_context_resolver.h"

#include "core/base/background.h"
#include "core/base/text_units.h"
#include "core/capture/recording_session.h"
#include "core/episodes/task_decomposition_evidence_formatter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>

namespace vesk::TaskDecompositionContextResolver {

namespace {

constexpr int sameDayFloor = 6;
constexpr int recentFloor = 7;
constexpr int topScoreMinimum = 10;  // a session whose best frame scores 9 or less is passed over
constexpr int keptBelowTop = 8;
constexpr qsizetype sameDayFiles = 8;
constexpr int recentDays = 45;

std::optional<AgentInsight> insightOf(const FrameAnalysis& frame)
{
    return frame.agentInsight ? frame.agentInsight : frame.analysis.agentInsight;
}

std::optional<SessionAnalysis> readAnalysis(const QString& path)
{
    const std::optional<QByteArray> bytes = JsonFile::readFile(path);
    if (!bytes)
        return std::nullopt;
    try {
        return SessionAnalysis::decode(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The analysis files of the folder (hidden ones skipped) with their modification dates.
std::optional<QFileInfoList> listAnalyses(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return std::nullopt;
    return dir.entryInfoList(QDir::Files, QDir::NoSort);
}

bool isSessionFile(const QFileInfo& info)
{
    return info.fileName().startsWith(QStringLiteral("session_")) && info.suffix() == QStringLiteral("json");
}

void appendLine(const QString& label, const std::optional<QString>& value, QStringList& lines)
{
    if (!value)
        return;
    const QString trimmed = text::trimmed(*value);
    if (!trimmed.isEmpty())
        lines.append(label + QStringLiteral("：") + trimmed);
}

void appendListLine(const QString& label, const QStringList& values, QStringList& lines)
{
    QStringList kept;
    for (const QString& value : values) {
        const QString trimmed = text::trimmed(value);
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    if (!kept.isEmpty())
        lines.append(label + QStringLiteral("：") + kept.mid(0, 8).join(QStringLiteral("；")));
}

struct ScoredSession {
    SessionAnalysis analysis;
    QList<FrameAnalysis> frames;
    int score = 0;
    QDateTime latest;
};

// Judges one file's frames against the best session so far.
void judge(const SessionAnalysis& analysis, QList<std::pair<FrameAnalysis, int>> scored, int floor,
           std::optional<ScoredSession>& best)
{
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first.timestamp > b.first.timestamp;
    });
    if (scored.isEmpty() || scored.first().second < topScoreMinimum)
        return;
    const int top = scored.first().second;
    const int threshold = std::max(floor, top - keptBelowTop);
    ScoredSession session{analysis, {}, top, QDateTime()};
    for (const auto& [frame, score] : scored) {
        if (score < threshold || session.frames.size() == framesInText)
            continue;
        session.frames.append(frame);
        if (!session.latest.isValid() || frame.timestamp > session.latest)
            session.latest = frame.timestamp;
    }
    if (!best || top > best->score || (top == best->score && session.latest > best->latest))
        best = std::move(session);
}

std::optional<SessionFrames> finish(std::optional<ScoredSession> best)
{
    if (!best)
        return std::nullopt;
    std::stable_sort(best->frames.begin(), best->frames.end(),
                     [](const FrameAnalysis& a, const FrameAnalysis& b) { return a.frameIndex < b.frameIndex; });
    return SessionFrames{std::move(best->analysis), std::move(best->frames)};
}

QList<std::pair<FrameAnalysis, int>> scoredFrames(const SessionAnalysis& analysis, const QStringList& queries,
                                                  const std::function<bool(const QDateTime&)>& inRange)
{
    QList<std::pair<FrameAnalysis, int>> scored;
    for (const FrameAnalysis& frame : analysis.frameAnalyses) {
        if (!inRange(frame.timestamp))
            continue;
        const int score = relevanceScore(frame, queries);
        if (score >= 1)
            scored.append({frame, score});
    }
    return scored;
}

// Text-only capture leaves frames without a screenshot, or with one no longer on disk: only a
// screenshot that is there counts as one.
bool hasScreenshot(const FrameAnalysis& frame)
{
    return !frame.screenshotPath.isEmpty() && QFileInfo(frame.screenshotPath).isFile();
}

QStringList frameBlock(const FrameAnalysis& frame, qsizetype number)
{
    // A frame read from the screen's text alone is not called a screenshot's reading.
    const QString heading = hasScreenshot(frame) ? QStringLiteral("\n截图理解 ") : QStringLiteral("\n屏幕文本理解 ");
    QStringList parts{heading + QString::number(number) + QStringLiteral("：")};
    appendLine(QStringLiteral("场景"), frame.appName + QStringLiteral(" · ") + frame.windowTitle, parts);
    appendLine(QStringLiteral("正在做"), frame.analysis.currentStep, parts);
    appendLine(QStringLiteral("判断依据"), frame.analysis.reasoning, parts);
    appendLine(QStringLiteral("预测下一步"), frame.analysis.predictedNextStep, parts);
    if (const auto insight = insightOf(frame)) {
        appendLine(QStringLiteral("实际目标"), insight->goal, parts);
        appendLine(QStringLiteral("用户意图"), insight->intent, parts);
        appendListLine(QStringLiteral("画面证据"), insight->evidenceRefs, parts);
        appendListLine(QStringLiteral("阻塞点"), insight->blockers, parts);
    }
    return parts;
}

std::optional<QString> referenceAfter(const QStringList& references, const QString& prefix)
{
    for (const QString& reference : references) {
        if (reference.startsWith(prefix))
            return reference.mid(prefix.size());
    }
    return std::nullopt;
}

std::optional<QString> nonBlank(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text::trimmed(*text);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

QString dayKey(const QDateTime& date, const QTimeZone& timeZone)
{
    const QDate day = date.toTimeZone(timeZone).date();
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

std::optional<QString> sessionDayKey(const QString& fileName)
{
    const QString key = fileName.mid(8, 10);
    if (key.size() != 10 || key.at(4) != QLatin1Char('-') || key.at(7) != QLatin1Char('-'))
        return std::nullopt;
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (i != 4 && i != 7 && !key.at(i).isDigit())
            return std::nullopt;
    }
    return key;
}

QStringList sessionFiles(const QStringList& paths, const QDateTime& from, const QDateTime& to, const QTimeZone& timeZone)
{
    const QDateTime dayBefore = from.toTimeZone(timeZone).addDays(-1);
    const QString lower = dayKey(dayBefore.isValid() ? dayBefore : from, timeZone);
    const QString upper = dayKey(to, timeZone);
    QStringList kept;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!isSessionFile(info))
            continue;
        const auto key = sessionDayKey(info.fileName());
        if (!key || (*key >= lower && *key <= upper))
            kept.append(path);
    }
    return kept;
}

std::optional<SessionFrames> inferSameDayContext(const TimelineItem& item, const QString& analysisFolder,
                                                 const QTimeZone& timeZone)
{
    const QDate day = item.scheduledDate.toTimeZone(timeZone).date();
    const QDateTime start = day.startOfDay(timeZone);
    const QDateTime end = day.addDays(1).startOfDay(timeZone);
    if (!start.isValid() || !end.isValid())
        return std::nullopt;
    const QString prefix = QStringLiteral("session_") + day.toString(QStringLiteral("yyyy-MM-dd"));
    const auto listing = listAnalyses(analysisFolder);
    if (!listing)
        return std::nullopt;
    QFileInfoList files;
    for (const QFileInfo& info : *listing) {
        if (info.fileName().startsWith(prefix) && info.suffix() == QStringLiteral("json"))
            files.append(info);
    }
    const auto modified = [](const QFileInfo& info) {
        const QDateTime time = info.lastModified();
        return time.isValid() ? time : QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    };
    std::stable_sort(files.begin(), files.end(), [&](const QFileInfo& a, const QFileInfo& b) { return modified(a) > modified(b); });

    const QStringList queries = fallbackSearchQueries(item, std::nullopt);
    std::optional<ScoredSession> best;
    for (const QFileInfo& info : files.mid(0, sameDayFiles)) {
        const auto analysis = readAnalysis(info.filePath());
        if (!analysis)
            continue;
        judge(*analysis, scoredFrames(*analysis, queries, [&](const QDateTime& t) { return t >= start && t < end; }),
              sameDayFloor, best);
    }
    return finish(std::move(best));
}

std::optional<SessionFrames> inferRecentContext(const TimelineItem& item, const QString& analysisFolder,
                                                const QTimeZone& timeZone)
{
    const QStringList queries = fallbackSearchQueries(item, std::nullopt);
    if (queries.isEmpty())
        return std::nullopt;
    const auto listing = listAnalyses(analysisFolder);
    if (!listing)
        return std::nullopt;
    QDateTime from = item.scheduledDate.toTimeZone(timeZone).addDays(-recentDays);
    if (!from.isValid())
        from = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime to = item.scheduledDate.addSecs(86400);
    QStringList paths;
    for (const QFileInfo& info : *listing)
        paths.append(info.filePath());
    std::optional<ScoredSession> best;
    for (const QString& path : sessionFiles(paths, from, to, timeZone)) {
        const auto analysis = readAnalysis(path);
        if (!analysis)
            continue;
        judge(*analysis, scoredFrames(*analysis, queries, [&](const QDateTime& t) { return t >= from && t <= to; }),
              recentFloor, best);
    }
    return finish(std::move(best));
}

std::optional<TaskDecompositionContext> resolve(const TimelineItem& item, const std::optional<TaskEpisode>& episode,
                                                const QString& analysisFolder, const QTimeZone& timeZone)
{
    std::optional<QString> linkedSession;
    std::optional<QString> episodeSourceTask;
    if (episode) {
        linkedSession = referenceAfter(episode->sourceReferences, QStringLiteral("session:"));
        // Only a recording's own name becomes a file name: "session:../x" must not leave the folder.
        if (linkedSession && !RecordingSession::isRecordingName(*linkedSession))
            linkedSession.reset();
        episodeSourceTask = referenceAfter(episode->sourceReferences, QStringLiteral("source-task:"));
    }
    std::optional<QString> sourceTask = nonBlank(item.sourceTaskName);
    if (!sourceTask)
        sourceTask = nonBlank(episodeSourceTask);

    QStringList parts;
    if (episode) {
        const QString evidence = TaskDecompositionEvidenceFormatter::format(episode->context, sourceTask, maxEvidenceCharacters);
        if (!evidence.isEmpty())
            parts.append(evidence);
    } else if (sourceTask) {
        parts.append(QStringLiteral("来源工作：") + *sourceTask);
    }

    std::optional<SessionFrames> candidate;
    TaskDecompositionContext::Source source = TaskDecompositionContext::Source::taskMemoryOnly;
    if (linkedSession) {
        if (const auto analysis = readAnalysis(QDir(analysisFolder).filePath(QStringLiteral("session_") + *linkedSession
                                                                              + QStringLiteral(".json")))) {
            QList<FrameAnalysis> frames = matchingFrames(*analysis, item.title, sourceTask);
            if (!frames.isEmpty()) {
                candidate = SessionFrames{*analysis, std::move(frames)};
                source = TaskDecompositionContext::Source::linkedTask;
            }
        }
    }
    if (!candidate) {
        candidate = inferSameDayContext(item, analysisFolder, timeZone);
        if (candidate) {
            source = TaskDecompositionContext::Source::sameDayScreenActivity;
            parts.append(QStringLiteral("上下文来源：任务当天与标题最相关的屏幕活动（未建立直接来源关联）"));
        }
    }
    if (!candidate) {
        candidate = inferRecentContext(item, analysisFolder, timeZone);
        if (candidate) {
            source = TaskDecompositionContext::Source::recentScreenActivity;
            parts.append(QStringLiteral("上下文来源：近期录屏中与任务人物或主题最相关的工作活动"));
        }
    }
    if (candidate) {
        for (qsizetype i = 0; i < std::min(candidate->frames.size(), framesInText); ++i)
            parts.append(frameBlock(candidate->frames.at(i), i + 1));
    }

    const QString text = text::graphemePrefix(parts.join(QLatin1Char('\n')), maxTextCharacters);
    if (text.isEmpty())
        return std::nullopt;
    TaskDecompositionContext context;
    context.text = text;
    context.source = source;
    if (candidate) {
        context.sessionID = candidate->analysis.sessionId;
        context.matchedFrameCount = candidate->frames.size();
        context.matchedScreenshotCount = std::count_if(candidate->frames.cbegin(), candidate->frames.cend(), hasScreenshot);
        context.searchQueries = searchQueries(item.title, sourceTask, candidate->frames);
    } else {
        context.sessionID = linkedSession;
        context.searchQueries = fallbackSearchQueries(item, sourceTask);
    }
    return context;
}

QCoro::Task<std::optional<TaskDecompositionContext>> resolveInBackground(QThreadPool& pool, TimelineItem item,
                                                                         std::optional<TaskEpisode> episode,
                                                                         QString analysisFolder, QTimeZone timeZone)
{
    // The work and its future are named locals: temporaries inside a co_await expression are
    // destroyed twice by this compiler.
    auto work = [item, episode, analysisFolder, timeZone] { return resolve(item, episode, analysisFolder, timeZone); };
    QFuture<std::optional<TaskDecompositionContext>> resolving = runInPool(pool, std::move(work));
    std::optional<TaskDecompositionContext> result = co_await resolving;
    co_return result;
}

} // namespace vesk::TaskDecompositionContextResolver
