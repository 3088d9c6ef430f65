#include "core/segmentation/frame_analysis.h"

#include "core/base/json.h"
#include "core/vision/frame_state.h"

namespace vesk {

FrameAnalysis FrameAnalysis::fromJson(const QJsonObject& object, DateEncoding dateEncoding)
{
    return jsontree::decodeQtObject(object, [dateEncoding](const jsontree::Value& tree) { return fromJson(tree, dateEncoding); });
}

FrameAnalysis FrameAnalysis::fromJson(const jsontree::Value& object, DateEncoding dateEncoding)
{
    using namespace jsontree;
    FrameAnalysis frame;
    frame.frameIndex = requiredInt(object, "frameIndex");
    frame.screenshotPath = requiredString(object, "screenshotPath");
    frame.appName = requiredString(object, "appName");
    frame.windowTitle = requiredString(object, "windowTitle");
    frame.analysis = VLMAnalysis::fromJson(requiredObject(object, "analysis"));
    frame.timestamp = requiredDate(object, "timestamp", dateEncoding);
    frame.inputEventCount = requiredInt(object, "inputEventCount");
    if (const auto state = optionalString(object, "frameState")) {
        frame.frameState = frameStateFromRaw(*state);
        if (!frame.frameState)
            throw DecodeError("invalid raw value for key \"frameState\"");
    }
    if (const auto insight = object.member("agentInsight"); insight && !insight->isNull())
        frame.agentInsight = AgentInsight::fromJson(*insight);
    return frame;
}

FrameAnalysis FrameAnalysis::outlineFromJson(const jsontree::Value& object, DateEncoding dateEncoding)
{
    using namespace jsontree;
    FrameAnalysis frame;
    frame.frameIndex = requiredInt(object, "frameIndex");
    frame.appName = requiredString(object, "appName");
    frame.timestamp = requiredDate(object, "timestamp", dateEncoding);
    if (const auto raw = optionalString(requiredObject(object, "analysis"), "stateType")) {
        frame.analysis.stateType = frameStateFromRaw(*raw);
        if (!frame.analysis.stateType)
            throw DecodeError("invalid raw value \"" + raw->toStdString() + "\" for key \"stateType\"");
    }
    if (const auto state = optionalString(object, "frameState")) {
        frame.frameState = frameStateFromRaw(*state);
        if (!frame.frameState)
            throw DecodeError("invalid raw value for key \"frameState\"");
    }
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
