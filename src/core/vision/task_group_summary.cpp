#include "core/vision/task_group_summary.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"

namespace vesk {

TaskGroupSummary TaskGroupSummary::fromJson(const QJsonObject& object)
{
    TaskGroupSummary summary;
    summary.groupId = json::string(object, QStringLiteral("groupId")).required();
    summary.appName = json::string(object, QStringLiteral("appName")).required();
    summary.titleSamples = json::strict::requiredStringList(object, "titleSamples");
    summary.taskNameSamples = json::strict::requiredStringList(object, "taskNameSamples");
    summary.intentSamples = json::strict::requiredStringList(object, "intentSamples");
    summary.goalSamples = json::strict::requiredStringList(object, "goalSamples");
    summary.contextLinkSamples = json::strict::requiredStringList(object, "contextLinkSamples");
    summary.startFrameIndex = json::integer(object, QStringLiteral("startFrameIndex")).required();
    summary.endFrameIndex = json::integer(object, QStringLiteral("endFrameIndex")).required();
    summary.durationSeconds = json::number(object, QStringLiteral("durationSeconds")).required();
    return summary;
}

QJsonObject TaskGroupSummary::toJson() const
{
    return QJsonObject{{QStringLiteral("groupId"), groupId},
                       {QStringLiteral("appName"), appName},
                       {QStringLiteral("titleSamples"), QJsonArray::fromStringList(titleSamples)},
                       {QStringLiteral("taskNameSamples"), QJsonArray::fromStringList(taskNameSamples)},
                       {QStringLiteral("intentSamples"), QJsonArray::fromStringList(intentSamples)},
                       {QStringLiteral("goalSamples"), QJsonArray::fromStringList(goalSamples)},
                       {QStringLiteral("contextLinkSamples"), QJsonArray::fromStringList(contextLinkSamples)},
                       {QStringLiteral("startFrameIndex"), startFrameIndex},
                       {QStringLiteral("endFrameIndex"), endFrameIndex},
                       {QStringLiteral("durationSeconds"), durationSeconds}};
}

TaskGroupSemanticDecision TaskGroupSemanticDecision::fromJson(const QJsonObject& object)
{
    TaskGroupSemanticDecision decision;
    decision.groupId = json::string(object, QStringLiteral("groupId")).required();
    decision.taskName = json::string(object, QStringLiteral("taskName")).required();
    decision.intent = json::string(object, QStringLiteral("intent")).required();
    decision.mergeWithNext = json::boolean(object, QStringLiteral("mergeWithNext")).required();
    decision.confidence = json::integer(object, QStringLiteral("confidence")).required();
    return decision;
}

QJsonObject TaskGroupSemanticDecision::toJson() const
{
    return QJsonObject{{QStringLiteral("groupId"), groupId},
                       {QStringLiteral("taskName"), taskName},
                       {QStringLiteral("intent"), intent},
                       {QStringLiteral("mergeWithNext"), mergeWithNext},
                       {QStringLiteral("confidence"), confidence}};
}

} // namespace vesk
