#include "core/segmentation/task_segment.h"

#include "core/base/json.h"

namespace vesk {

TaskStep TaskStep::fromJson(const QJsonObject& object)
{
    return jsontree::decodeQtObject(object, [](const jsontree::Value& tree) { return fromJson(tree); });
}

TaskStep TaskStep::fromJson(const jsontree::Value& object)
{
    using namespace jsontree;
    TaskStep step;
    step.stepIndex = requiredInt(object, "stepIndex");
    step.description = requiredString(object, "description");
    step.frameIndex = requiredInt(object, "frameIndex");
    step.appName = requiredString(object, "appName");
    step.action = requiredString(object, "action");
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
    return jsontree::decodeQtObject(object, [](const jsontree::Value& tree) { return fromJson(tree); });
}

TaskSegment TaskSegment::fromJson(const jsontree::Value& object)
{
    using namespace jsontree;
    TaskSegment segment;
    segment.taskId = requiredString(object, "taskId");
    segment.taskName = requiredString(object, "taskName");
    segment.description = requiredString(object, "description");
    segment.startFrameIndex = requiredInt(object, "startFrameIndex");
    segment.endFrameIndex = requiredInt(object, "endFrameIndex");
    const Value steps = requiredArray(object, "steps");
    segment.steps.reserve(steps.size());
    steps.forEachElement([&](const Value& element) {
        if (!element.isObject())
            throw DecodeError("wrong type for an element of \"steps\"");
        segment.steps.append(TaskStep::fromJson(element));
    });
    segment.confidence = requiredNumber(object, "confidence");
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
