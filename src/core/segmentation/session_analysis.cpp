#include "core/segmentation/session_analysis.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/segmentation/pending_action_filter.h"

#include <QJsonArray>

#include <cmath>

namespace vesk {

namespace strict = json::strict;

SessionAnalysis SessionAnalysis::historyFromJson(const QJsonObject& object, DateEncoding dateEncoding)
{
    SessionAnalysis a;
    a.sessionId = json::string(object, QStringLiteral("sessionId")).required();
    const QJsonObject usage = json::object(object, QStringLiteral("appUsage")).required();
    for (auto it = usage.constBegin(); it != usage.constEnd(); ++it)
        a.appUsage.insert(it.key(), json::integer(usage, it.key()).required());
    a.analyzedAt = json::date(object, QStringLiteral("analyzedAt"), dateEncoding).required();
    if (const auto cards = strict::optionalArray(object, "pendingActions"))
        a.pendingActions = PendingAction::listFromJson(*cards, dateEncoding);
    if (const auto decisions = strict::optionalArray(object, "decisions"))
        a.decisions = SuggestionDecision::listFromJson(*decisions, dateEncoding);
    a.sessionNarrative = strict::optionalString(object, "sessionNarrative");
    a.sessionCoreGoal = strict::optionalString(object, "sessionCoreGoal");
    a.projectID = strict::optionalString(object, "projectID");
    return a;
}

SessionAnalysis SessionAnalysis::fromJson(const QJsonObject& object, DateEncoding dateEncoding)
{
    SessionAnalysis a = historyFromJson(object, dateEncoding);
    a.tasks = strict::listOf<TaskSegment>(strict::requiredArray(object, "tasks"), [](const QJsonValue& v) {
        return TaskSegment::fromJson(strict::asObject(v, "tasks"));
    });
    a.frameAnalyses =
        strict::listOf<FrameAnalysis>(strict::requiredArray(object, "frameAnalyses"), [dateEncoding](const QJsonValue& v) {
            return FrameAnalysis::fromJson(strict::asObject(v, "frameAnalyses"), dateEncoding);
        });
    a.totalFrames = json::integer(object, QStringLiteral("totalFrames")).required();
    a.idleFrameCount = strict::optionalInt(object, "idleFrameCount");
    if (const auto diagnostics = strict::optionalObject(object, "segmentationDiagnostics"))
        a.segmentationDiagnostics = TaskSegmentationDiagnostics::fromJson(*diagnostics);
    if (const auto storylines = strict::optionalArray(object, "storylines"))
        a.storylines = strict::listOf<Storyline>(*storylines, [dateEncoding](const QJsonValue& v) {
            return Storyline::fromJson(strict::asObject(v, "storylines"), dateEncoding);
        });
    a.aiCompleted = strict::optionalBool(object, "aiCompleted");
    a.aiFailureMessage = strict::optionalString(object, "aiFailureMessage");
    if (const auto unanswered = strict::optionalArray(object, "unansweredFrames"))
        a.unansweredFrames = strict::listOf<qint64>(*unanswered, [](const QJsonValue& v) {
            const double n = v.toDouble(-1);
            if (!v.isDouble() || n < 0 || n != std::trunc(n) || n > 9007199254740992.0)
                throw DecodeError("not a frame index in \"unansweredFrames\"");
            return static_cast<qint64>(n);
        });
    return a;
}

QJsonObject SessionAnalysis::toJson(DateEncoding dateEncoding) const
{
    QJsonObject usage;
    for (auto it = appUsage.constBegin(); it != appUsage.constEnd(); ++it)
        usage.insert(it.key(), *it);
    QJsonObject object{
        {QStringLiteral("sessionId"), sessionId},
        {QStringLiteral("tasks"), strict::arrayOf(tasks, [](const TaskSegment& t) { return t.toJson(); })},
        {QStringLiteral("frameAnalyses"),
         strict::arrayOf(frameAnalyses, [dateEncoding](const FrameAnalysis& f) { return f.toJson(dateEncoding); })},
        {QStringLiteral("appUsage"), usage},
        {QStringLiteral("analyzedAt"), dates::toJson(analyzedAt, dateEncoding)},
        {QStringLiteral("totalFrames"), totalFrames}};
    if (idleFrameCount)
        object.insert(QStringLiteral("idleFrameCount"), *idleFrameCount);
    if (segmentationDiagnostics)
        object.insert(QStringLiteral("segmentationDiagnostics"), segmentationDiagnostics->toJson());
    if (pendingActions)
        object.insert(QStringLiteral("pendingActions"), PendingAction::listToJson(*pendingActions, dateEncoding));
    if (decisions)
        object.insert(QStringLiteral("decisions"), strict::arrayOf(*decisions, [dateEncoding](const SuggestionDecision& d) {
            return d.toJson(dateEncoding);
        }));
    json::insertIfPresent(object, QStringLiteral("sessionNarrative"), sessionNarrative);
    json::insertIfPresent(object, QStringLiteral("sessionCoreGoal"), sessionCoreGoal);
    if (storylines)
        object.insert(QStringLiteral("storylines"),
                      strict::arrayOf(*storylines, [dateEncoding](const Storyline& l) { return l.toJson(dateEncoding); }));
    json::insertIfPresent(object, QStringLiteral("projectID"), projectID);
    json::insertIfPresent(object, QStringLiteral("aiCompleted"), aiCompleted);
    json::insertIfPresent(object, QStringLiteral("aiFailureMessage"), aiFailureMessage);
    if (unansweredFrames)
        object.insert(QStringLiteral("unansweredFrames"),
                      strict::arrayOf(*unansweredFrames, [](qint64 index) { return QJsonValue(index); }));
    return object;
}

SessionAnalysisSnapshot SessionAnalysisSnapshot::from(const SessionAnalysis& analysis, const SuggestionTextRules& rules)
{
    SessionAnalysisSnapshot snapshot;
    snapshot.sessionId = analysis.sessionId;
    snapshot.tasks = analysis.tasks;
    snapshot.pendingActions =
        PendingActionFilter::applyLogging(analysis.pendingActions.value_or(QList<PendingAction>{}), QStringLiteral("load"), rules);
    snapshot.frameAnalyses = analysis.frameAnalyses;
    snapshot.appUsage = analysis.appUsage;
    snapshot.narrative = analysis.sessionNarrative;
    snapshot.coreGoal = analysis.sessionCoreGoal;
    snapshot.aiCompleted = analysis.aiCompleted;
    snapshot.aiFailureMessage = analysis.aiFailureMessage;
    snapshot.storylines = analysis.storylines.value_or(QList<Storyline>{});
    return snapshot;
}

} // namespace vesk
