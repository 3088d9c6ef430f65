#include "core/analysis/work_period_context.h"

#include "core/base/log.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_date_formatters.h"
#include "core/insights/session_analysis_reader.h"

#include <QSet>

namespace vesk {

std::optional<QString> WorkPeriodContext::inferProjectID(const RelationshipContext* relationshipMemory,
                                                         const QList<TaskSegment>& tasks)
{
    if (!relationshipMemory)
        return std::nullopt;
    QSet<QString> found;
    for (const TaskSegment& task : tasks)
        if (const std::optional<QString> id = relationshipMemory->projectID(task.taskName + QLatin1Char(' ') + task.description))
            found.insert(*id);
    return found.size() == 1 ? std::optional<QString>(*found.cbegin()) : std::nullopt;
}

QString WorkPeriodContext::knowledgeQuery(const QList<TaskSegment>& tasks)
{
    QStringList parts;
    for (qsizetype i = 0; i < std::min<qsizetype>(tasks.size(), 100); ++i) {
        const TaskSegment& task = tasks[i];
        parts << task.taskName << task.description;
        for (qsizetype s = std::max<qsizetype>(0, task.steps.size() - 2); s < task.steps.size(); ++s)
            parts << task.steps[s].description;
    }
    return parts.join(QLatin1Char(' '));
}

QString WorkPeriodContext::knowledgeQuery(const QList<TaskGroupSummary>& groups)
{
    QStringList parts;
    for (qsizetype i = 0; i < std::min<qsizetype>(groups.size(), 80); ++i) {
        const TaskGroupSummary& group = groups[i];
        parts << group.appName << group.titleSamples << group.taskNameSamples << group.intentSamples
              << group.goalSamples << group.contextLinkSamples;
    }
    return parts.join(QLatin1Char(' '));
}

QList<PendingActionGenerator::StreamSegmentInput>
WorkPeriodContext::gatherStreamSegments(const QList<RecordingSession>& sessions,
                                        const RelationshipContext* relationshipMemory,
                                        const QList<FrameAnalysis>& currentFrameAnalyses,
                                        const QList<TaskSegment>& currentTasks,
                                        const std::optional<QString>& currentSessionId,
                                        const std::optional<QString>& currentProjectID)
{
    const auto label = [](const RecordingSession& session) {
        return VeskDateFormatters::string(session.startTime.toLocalTime(), QStringLiteral("HH:mm")) + QLatin1Char('-')
               + VeskDateFormatters::string(session.endTime.value_or(session.startTime).toLocalTime(), QStringLiteral("HH:mm"));
    };
    const auto current = std::find_if(sessions.cbegin(), sessions.cend(),
                                      [&](const RecordingSession& s) { return currentSessionId && s.sessionId == *currentSessionId; });
    if (current == sessions.cend())
        return {{currentFrameAnalyses, currentTasks, QStringLiteral("当前")}};

    QList<RecordingSession> candidates;
    for (const RecordingSession& session : sessions)
        if (session.startTime < current->startTime && session.sessionId != current->sessionId)
            candidates << session;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const RecordingSession& a, const RecordingSession& b) { return a.startTime > b.startTime; });

    QDateTime anchor = current->startTime;
    const SessionAnalysisFiles analysisFiles(VeskConfig::analysisDirectory());
    QList<PendingActionGenerator::StreamSegmentInput> collected;
    for (const RecordingSession& candidate : candidates) {
        if (collected.size() >= 4)
            break;
        const QDateTime end = candidate.endTime.value_or(candidate.startTime);
        const double gap = double(end.msecsTo(anchor)) / 1000.0;
        if (gap < 0 || gap > 900)
            break;
        // An unreadable analysis is skipped like a missing one.
        const std::optional<SessionAnalysis> prior = analysisFiles.readAnalysis(candidate.sessionId);
        if (!prior || prior->tasks.isEmpty()) {
            anchor = candidate.startTime;
            continue;
        }
        std::optional<QString> priorProject = prior->projectID ? prior->projectID : candidate.projectID;
        if (!priorProject)
            priorProject = inferProjectID(relationshipMemory, prior->tasks);
        if (priorProject != currentProjectID) {
            logLine(QStringLiteral("Vesk][STREAM"), QStringLiteral("项目边界阻止拼接：current=%1 prior=%2")
                                                        .arg(currentProjectID.value_or(QStringLiteral("unknown")),
                                                             priorProject.value_or(QStringLiteral("unknown"))));
            break;
        }
        collected.append({prior->frameAnalyses, prior->tasks, label(candidate)});
        anchor = candidate.startTime;
    }
    std::reverse(collected.begin(), collected.end());
    collected.append({currentFrameAnalyses, currentTasks, label(*current)});
    if (collected.size() > 1)
        logLine(QStringLiteral("Vesk][STREAM"), QStringLiteral("时段拼接：共 %1 段（含当前）参与综合").arg(collected.size()));
    return collected;
}

} // namespace vesk
