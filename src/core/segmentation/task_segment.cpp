#include "core/segmentation/task_segment.h"

#include "core/base/json.h"

namespace vesk {

TaskStep TaskStep::fromJson(const QJsonObject& object)
{
    TaskStep step;
    step.stepIndex = json::integer(object, QStringLiteral("stepIndex")).required();
    step.description = json::string(object, QStringLiteral("description")).required();
    step.frameIndex = json::integer(object, QStringLiteral("frameIndex")).required();
    step.appName = json::string(object, QStringLiteral("appName")).required();
    step.action = json::string(object, QStringLiteral("action")).required();
    return step;
}

QJsonObject TaskStep::toJson() const
{
    return QJsonObject{{QStringLiteral("stepIndex"), stepIndex},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("frameIndex"), frameIndex},
                       {QStringLiteral("appName"), appName},
                       {QStringLiteral("action"), action}};
}

TaskSegment TaskSegment::fromJson(const QJsonObject& object)
{
    TaskSegment segment;
    segment.taskId = json::string(object, QStringLiteral("taskId")).required();
    segment.taskName = json::string(object, QStringLiteral("taskName")).required();
    segment.description = json::string(object, QStringLiteral("description")).required();
    segment.startFrameIndex = json::integer(object, QStringLiteral("startFrameIndex")).required();
    segment.endFrameIndex = json::integer(object, QStringLiteral("endFrameIndex")).required();
    for (const auto& element : json::array(object, QStringLiteral("steps")).required()) {
        if (!element.isObject())
            throw DecodeError("wrong type for an element of \"steps\"");
        segment.steps.append(TaskStep::fromJson(element.toObject()));
    }
    segment.confidence = json::number(object, QStringLiteral("confidence")).required();
    return segment;
}

QJsonObject TaskSegment::toJson() const
{
    QJsonArray stepArray;
    for (const auto& step : steps)
        stepArray.append(step.toJson());
    return QJsonObject{{QStringLiteral("taskId"), taskId},
                       {QStringLiteral("taskName"), taskName},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("startFrameIndex"), startFrameIndex},
                       {QStringLiteral("endFrameIndex"), endFrameIndex},
                       {QStringLiteral("steps"), stepArray},
                       {QStringLiteral("confidence"), confidence}};
}

} // namespace vesk
