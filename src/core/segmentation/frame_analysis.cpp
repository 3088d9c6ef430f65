#include "core/segmentation/frame_analysis.h"

#include "core/base/json.h"
#include "core/vision/frame_state.h"

namespace vesk {

FrameAnalysis FrameAnalysis::fromJson(const QJsonObject& object, DateEncoding dateEncoding)
{
    FrameAnalysis frame;
    frame.frameIndex = json::integer(object, QStringLiteral("frameIndex")).required();
    frame.screenshotPath = json::string(object, QStringLiteral("screenshotPath")).required();
    frame.appName = json::string(object, QStringLiteral("appName")).required();
    frame.windowTitle = json::string(object, QStringLiteral("windowTitle")).required();
    frame.analysis = VLMAnalysis::fromJson(json::object(object, QStringLiteral("analysis")).required());
    frame.timestamp = json::date(object, QStringLiteral("timestamp"), dateEncoding).required();
    frame.inputEventCount = json::integer(object, QStringLiteral("inputEventCount")).required();
    const auto state = json::string(object, QStringLiteral("frameState"));
    if (state.wrongType())
        state.required();
    if (state.ok()) {
        frame.frameState = frameStateFromRaw(state.value);
        if (!frame.frameState)
            throw DecodeError("invalid raw value for key \"frameState\"");
    }
    const QJsonValue insight = object.value(QStringLiteral("agentInsight"));
    if (!insight.isNull() && !insight.isUndefined())
        frame.agentInsight = AgentInsight::fromJson(insight);
    return frame;
}

QJsonObject FrameAnalysis::toJson(DateEncoding dateEncoding) const
{
    QJsonObject object{{QStringLiteral("frameIndex"), frameIndex},
                       {QStringLiteral("screenshotPath"), screenshotPath},
                       {QStringLiteral("appName"), appName},
                       {QStringLiteral("windowTitle"), windowTitle},
                       {QStringLiteral("analysis"), analysis.toJson()},
                       {QStringLiteral("timestamp"), dates::toJson(timestamp, dateEncoding)},
                       {QStringLiteral("inputEventCount"), inputEventCount}};
    if (frameState)
        object.insert(QStringLiteral("frameState"), toRaw(*frameState));
    if (agentInsight)
        object.insert(QStringLiteral("agentInsight"), agentInsight->toJson());
    return object;
}

bool FrameAnalysis::isActive() const
{
    const std::optional<FrameState> state = effectiveState();
    return !state || isActiveState(*state);
}

} // namespace vesk
