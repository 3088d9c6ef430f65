#pragma once

#include "core/gateway/model_gateway_session.h"
#include "core/vision/vlm_client.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

// A chat-completions provider on the loopback server, and a vision client that talks to it with a
// user's key.
class ModelServerFixture : public ::testing::Test {
protected:
    static inline const QString kChatPath = QStringLiteral("/compatible-mode/v1/chat/completions");

    void SetUp() override
    {
        ModelGatewaySession::setShared(session);
        ASSERT_TRUE(server.listen());
        client = std::make_unique<VLMClient>(QStringLiteral("sk-test"), QStringLiteral("qwen3-vl-plus"), false,
                                             server.url(kChatPath));
    }
    void TearDown() override
    {
        client.reset();
        ModelGatewaySession::setShared(nullptr);
    }

    // Every request is answered with a reply whose answer text is `content`.
    void answerWith(const QString& content)
    {
        const QJsonObject body{
            {QStringLiteral("choices"),
             QJsonArray{QJsonObject{{QStringLiteral("message"),
                                     QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                 {QStringLiteral("content"), content}}}}}}};
        server.setRoute("POST", kChatPath, ScriptedReply::json(200, body));
    }
    void answerWith(ScriptedReply reply) { server.setRoute("POST", kChatPath, std::move(reply)); }

    // The text of message `index` of the request `request`.
    QString messageContent(qsizetype request, qsizetype index) const
    {
        return QJsonDocument::fromJson(server.requests().at(request).body)
            .object()
            .value(QStringLiteral("messages"))
            .toArray()
            .at(index)
            .toObject()
            .value(QStringLiteral("content"))
            .toString();
    }

    std::shared_ptr<ModelGatewaySession> session = std::make_shared<ModelGatewaySession>(ModelGatewaySession::Setup{});
    ScriptedHttpServer server;
    std::unique_ptr<VLMClient> client;
};

} // namespace vesk::test
