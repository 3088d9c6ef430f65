#pragma once

#include "core/gateway/model_gateway_session.h"
#include "core/vision/vlm_client.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

inline const QString kChatPath = QStringLiteral("/compatible-mode/v1/chat/completions");

// A provider on the scripted loopback server and clients that talk to it with a user's key.
class VLMServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ModelGatewaySession::setShared(session);
        ASSERT_TRUE(server.listen());
    }
    void TearDown() override { ModelGatewaySession::setShared(nullptr); }

    std::unique_ptr<VLMClient> client(bool streaming = false)
    {
        return std::make_unique<VLMClient>(QStringLiteral("sk-test"), QStringLiteral("qwen3-vl-plus"), streaming,
                                           server.url(kChatPath));
    }
    void reply(ScriptedReply scripted) { server.setRoute("POST", kChatPath, std::move(scripted)); }
    void replies(QList<ScriptedReply> scripted) { server.setRoute("POST", kChatPath, std::move(scripted)); }
    QJsonObject requestBody(qsizetype index = 0) const
    {
        return QJsonDocument::fromJson(server.requests().at(index).body).object();
    }
    // The content of message `index` of request `request`.
    QString messageContent(qsizetype request, qsizetype index) const
    {
        return requestBody(request)
            .value(QStringLiteral("messages"))
            .toArray()
            .at(index)
            .toObject()
            .value(QStringLiteral("content"))
            .toString();
    }

    std::shared_ptr<ModelGatewaySession> session =
        std::make_shared<ModelGatewaySession>(ModelGatewaySession::Setup{});
    ScriptedHttpServer server;
};

// A chat-completions reply body whose answer text is `content`.
inline QByteArray chatReply(const QString& content, std::optional<QJsonObject> usage = std::nullopt)
{
    QJsonObject body{{QStringLiteral("choices"),
                      QJsonArray{QJsonObject{{QStringLiteral("message"),
                                              QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                          {QStringLiteral("content"), content}}}}}}};
    if (usage)
        body.insert(QStringLiteral("usage"), *usage);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

inline ScriptedReply answer(const QString& content)
{
    return ScriptedReply::json(200, chatReply(content));
}

} // namespace vesk::test
