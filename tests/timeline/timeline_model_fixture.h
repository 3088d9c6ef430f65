#pragma once

#include "core/base/secret_store.h"
#include "core/config/vesk_config.h"
#include "core/gateway/http_exchange.h"
#include "core/gateway/model_gateway_request_limiter.h"
#include "core/gateway/model_gateway_session.h"
#include "core/gateway/model_transport.h"
#include "support/scripted_http_server.h"
#include "timeline/timeline_fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vesk::test {

inline const QString chatPath = QStringLiteral("/compatible-mode/v1/chat/completions");
inline const QString gatewayPath = QStringLiteral("/api/v1/ai/completions");

// A chat-completions reply whose answer text is `content`.
inline ScriptedReply modelAnswer(const QString& content)
{
    const QJsonObject body{
        {QStringLiteral("choices"),
         QJsonArray{QJsonObject{{QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                                         {QStringLiteral("content"), content}}}}}}};
    return ScriptedReply::json(200, body);
}

inline ScriptedReply modelAnswer(const QJsonObject& content)
{
    return modelAnswer(QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
}

// The plan store fixture with a model provider on the scripted loopback server (direct road at
// chatPath with the key "sk-test"), and a gateway at the same server (gatewayPath) for a signed-in
// account, so the operation label of a request can be read from the gateway envelope.
class TimelineModelFixture : public TimelineStoreFixture {
protected:
    void SetUp() override
    {
        TimelineStoreFixture::SetUp();
        http::setLoopbackHttpAllowedForTesting(true);
        ASSERT_TRUE(server.listen());
        modelEndpoint = server.url(chatPath);
        ProcessFacts facts = ProcessFacts::current();
        facts.build.cloudApiUrl = server.baseUrl().toString() + QStringLiteral("/api/");
        VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));
        ModelGatewaySession::Setup setup;
        setup.secrets = &secrets;
        setup.clock = &clock;
        session = std::make_shared<ModelGatewaySession>(setup);
        limiter = std::make_shared<ModelGatewayRequestLimiter>(clock);
        ModelGatewaySession::setShared(session);
        ModelGatewayRequestLimiter::setShared(limiter);
    }
    void TearDown() override
    {
        ModelGatewaySession::setShared(nullptr);
        ModelGatewayRequestLimiter::setShared(nullptr);
        VeskConfig::replaceContextForTesting(nullptr);
        http::setLoopbackHttpAllowedForTesting(false);
        TimelineStoreFixture::TearDown();
    }

    void useGateway()
    {
        session->setAccount(QStringLiteral("access-1"), QStringLiteral("refresh-1"), clock.now().addSecs(3600),
                            std::nullopt, false);
        apiKey = ModelTransport::gatewayMarker;
    }
    void reply(ScriptedReply scripted) { server.setRoute("POST", chatPath, std::move(scripted)); }
    void replies(QList<ScriptedReply> scripted) { server.setRoute("POST", chatPath, std::move(scripted)); }
    void handle(ScriptedHttpServer::Handler handler) { server.setRoute("POST", chatPath, std::move(handler)); }

    // The chat-completions body of request `index` on the direct road.
    QJsonObject requestBody(qsizetype index = 0) const
    {
        return QJsonDocument::fromJson(server.requests().at(index).body).object();
    }
    // The operation label of gateway request `index`.
    QString operation(qsizetype index = 0) const
    {
        return QJsonDocument::fromJson(server.requests().at(index).body).object().value(QStringLiteral("operation")).toString();
    }
    QString messageContent(qsizetype request, qsizetype message) const
    {
        return requestBody(request)
            .value(QStringLiteral("messages"))
            .toArray()
            .at(message)
            .toObject()
            .value(QStringLiteral("content"))
            .toString();
    }

    ScriptedHttpServer server;
    InMemorySecretStore secrets;
    std::shared_ptr<ModelGatewaySession> session;
    std::shared_ptr<ModelGatewayRequestLimiter> limiter;
};

} // namespace vesk::test
