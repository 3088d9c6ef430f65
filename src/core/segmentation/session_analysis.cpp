#include "core/segmentation/session_analysis.h"

#include "core/base/json.h"
#include "core/segmentation/pending_action_filter.h"

#include <QJsonArray>

namespace vesk {

namespace {

// Each element must be an object that reads, or the whole list fails.
template <class T, class Read>
QList<T> strictList(const QJsonArray& array, const char* what, Read read)
{
    QList<T> list;
    list.reserve(array.size());
    for (const auto& element : array) {
        if (!element.isObject())
            throw DecodeError(std::string("an element of \"") + what + "\" is not a JSON object");
        list.append(read(element.toObject()));
    }
    return list;
}

std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key)
{
    const auto field = json::array(object, key);
    if (field.wrongType())
        field.required();
    return field.optional();
}

template <class T>
std::optional<T> optionalOrThrow(const json::Field<T>& field)
{
    if (field.wrongType())
        field.required();
    return field.optional();
}

template <class T, class Write>
QJsonArray toArray(const QList<T>& list, Write write)
{
    QJsonArray array;
    for (const auto& item : list)
        array.append(write(item));
    return array;
}

} // namespace

SessionAnalysis SessionAnalysis::fromJson(const QJsonObject& object, DateEncoding dateEncoding)
{
    SessionAnalysis a;
    a.sessionId = json::string(object, QStringLiteral("sessionId")).required();
    a.tasks = strictList<TaskSegment>(json::array(object, QStringLiteral("tasks")).required(), "tasks",
                                      [](const QJsonObject& o) { return TaskSegment::fromJson(o); });
    a.frameAnalyses = strictList<FrameAnalysis>(
        json::array(object, QStringLiteral("frameAnalyses")).required(), "frameAnalyses",
        [dateEncoding](const QJsonObject& o) { return FrameAnalysis::fromJson(o, dateEncoding); });
    const QJsonObject usage = json::object(object, QStringLiteral("appUsage")).required();
    for (auto it = usage.constBegin(); it != usage.constEnd(); ++it)
        a.appUsage.insert(it.key(), json::integer(usage, it.key()).required());
    a.analyzedAt = json::date(object, QStringLiteral("analyzedAt"), dateEncoding).required();
    a.totalFrames = json::integer(object, QStringLiteral("totalFrames")).required();
    a.idleFrameCount = optionalOrThrow(json::integer(object, QStringLiteral("idleFrameCount")));
    if (const auto diagnostics = optionalOrThrow(json::object(object, QStringLiteral("segmentationDiagnostics"))))
        a.segmentationDiagnostics = TaskSegmentationDiagnostics::fromJson(*diagnostics);
    if (const auto cards = optionalArray(object, QStringLiteral("pendingActions")))
        a.pendingActions = PendingAction::listFromJson(*cards, dateEncoding);
    if (const auto decisions = optionalArray(object, QStringLiteral("decisions")))
        a.decisions = SuggestionDecision::listFromJson(*decisions, dateEncoding);
    a.sessionNarrative = optionalOrThrow(json::string(object, QStringLiteral("sessionNarrative")));
    a.sessionCoreGoal = optionalOrThrow(json::string(object, QStringLiteral("sessionCoreGoal")));
    if (const auto storylines = optionalArray(object, QStringLiteral("storylines")))
        a.storylines = strictList<Storyline>(*storylines, "storylines", [dateEncoding](const QJsonObject& o) {
            return Storyline::fromJson(o, dateEncoding);
        });
    a.projectID = optionalOrThrow(json::string(object, QStringLiteral("projectID")));
    a.aiCompleted = optionalOrThrow(json::boolean(object, QStringLiteral("aiCompleted")));
    a.aiFailureMessage = optionalOrThrow(json::string(object, QStringLiteral("aiFailureMessage")));
    return a;
}

QJsonObject SessionAnalysis::toJson(DateEncoding dateEncoding) const
{
    QJsonObject usage;
    for (auto it = appUsage.constBegin(); it != appUsage.constEnd(); ++it)
        usage.insert(it.key(), *it);
    QJsonObject object{
        {QStringLiteral("sessionId"), sessionId},
        {QStringLiteral("tasks"), toArray(tasks, [](const TaskSegment& t) { return t.toJson(); })},
        {QStringLiteral("frameAnalyses"),
         toArray(frameAnalyses, [dateEncoding](const FrameAnalysis& f) { return f.toJson(dateEncoding); })},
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
        object.insert(QStringLiteral("decisions"), toArray(*decisions, [dateEncoding](const SuggestionDecision& d) {
                          return d.toJson(dateEncoding);
                      }));
    json::insertIfPresent(object, QStringLiteral("sessionNarrative"), sessionNarrative);
    json::insertIfPresent(object, QStringLiteral("sessionCoreGoal"), sessionCoreGoal);
    if (storylines)
        object.insert(QStringLiteral("storylines"),
                      toArray(*storylines, [dateEncoding](const Storyline& s) { return s.toJson(dateEncoding); }));
    json::insertIfPresent(object, QStringLiteral("projectID"), projectID);
    json::insertIfPresent(object, QStringLiteral("aiCompleted"), aiCompleted);
    json::insertIfPresent(object, QStringLiteral("aiFailureMessage"), aiFailureMessage);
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
