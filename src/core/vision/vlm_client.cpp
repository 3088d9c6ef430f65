#include "core/vision/vlm_client.h"

#include "core/base/json.h"
#include "core/gateway/model_gateway_session.h"
#include "core/gateway/model_transport.h"

namespace vesk {

QJsonObject VLMClient::GoalProgressUpdate::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("subGoalId"), subGoalId);
    object.insert(QStringLiteral("status"), status);
    json::insertIfPresent(object, QStringLiteral("evidence"), evidence);
    json::insertIfPresent(object, QStringLiteral("confidence"), confidence);
    return object;
}

VLMClient::GoalProgressUpdate VLMClient::GoalProgressUpdate::fromJson(const QJsonObject& object)
{
    GoalProgressUpdate update;
    update.subGoalId = json::string(object, QStringLiteral("subGoalId")).required();
    update.status = json::string(object, QStringLiteral("status")).required();
    const auto evidence = json::string(object, QStringLiteral("evidence"));
    if (!evidence.absent())
        update.evidence = evidence.required();
    const auto confidence = json::number(object, QStringLiteral("confidence"));
    if (!confidence.absent())
        update.confidence = confidence.required();
    return update;
}

VLMClient::VLMClient(QString apiKey, QString model, bool useStreaming)
    : apiKey_(std::move(apiKey))
    , model_(std::move(model))
    , gatewayScope_(ModelGatewaySession::shared()->requestScope())
    , useStreaming_(useStreaming && !ModelTransport::isGateway(apiKey_))
{
}

} // namespace vesk
