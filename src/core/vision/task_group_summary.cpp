#include "core/vision/task_group_summary.h"

#include "core/base/json.h"

namespace vesk {

namespace {

QStringList requiredStrings(const QJsonObject& object, const QString& key)
{
    QStringList out;
    for (const auto& element : json::array(object, key).required()) {
        if (!element.isString())
            throw DecodeError("wrong type for an element of \"" + key.toStdString() + "\"");
        out.append(element.toString());
    }
    return out;
}

} // namespace

TaskGroupSummary TaskGroupSummary::fromJson(const QJsonObject& object)
{
    TaskGroupSummary summary;
    summary.groupId = json::string(object, QStringLiteral("groupId")).required();
    summary.appName = json::string(object, QStringLiteral("appName")).required();
    summary.titleSamples = requiredStrings(object, QStringLiteral("titleSamples"));
    summary.taskNameSamples = requiredStrings(object, QStringLiteral("taskNameSamples"));
    summary.intentSamples = requiredStrings(object, QStringLiteral("intentSamples"));
    summary.goalSamples = requiredStrings(object, QStringLiteral("goalSamples"));
    summary.contextLinkSamples = requiredStrings(object, QStringLiteral("contextLinkSamples"));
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
