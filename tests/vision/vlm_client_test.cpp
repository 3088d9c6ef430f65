#include "core/config/vlm_error.h"
#include "core/gateway/model_gateway_session.h"
#include "core/gateway/model_transport.h"
#include "core/vision/vlm_client.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class VLMClientTest : public ::testing::Test {
protected:
    void SetUp() override { ModelGatewaySession::setShared(session_); }
    void TearDown() override { ModelGatewaySession::setShared(nullptr); }

    std::shared_ptr<ModelGatewaySession> session_ =
        std::make_shared<ModelGatewaySession>(ModelGatewaySession::Setup{});
};

TEST_F(VLMClientTest, StreamsOnlyWithAUserKeyThatAskedForIt)
{
    const struct {
        QString key;
        bool asked;
        bool streams;
    } cases[] = {
        {ModelTransport::gatewayMarker, true, false},
        {ModelTransport::gatewayMarker.toUpper(), true, true}, // letter case counts: a user key
        {QStringLiteral("sk-user"), true, true},
        {QStringLiteral("sk-user"), false, false},
    };
    for (const auto& c : cases) {
        const VLMClient client(c.key, QStringLiteral("qwen3-vl-plus"), c.asked);
        EXPECT_EQ(client.useStreaming(), c.streams) << c.key.toStdString();
        EXPECT_EQ(client.apiKey(), c.key);
        EXPECT_EQ(client.modelIdentifier(), QStringLiteral("qwen3-vl-plus"));
    }
}

TEST_F(VLMClientTest, KeepsTheRequestScopeOfItsConstruction)
{
    const VLMClient before(ModelTransport::gatewayMarker, QStringLiteral("m"), false);
    session_->suspendRequests();
    const VLMClient after(ModelTransport::gatewayMarker, QStringLiteral("m"), false);
    EXPECT_EQ(after.gatewayScope(), before.gatewayScope() + 1);
    EXPECT_EQ(before.gatewayScope(), 0);
}

TEST(GoalProgressUpdateTest, JsonKeysAreTheFieldNames)
{
    const VLMClient::GoalProgressUpdate update{QStringLiteral("g1"), QStringLiteral("done"),
                                               QStringLiteral("PR merged"), 0.9};
    const QJsonObject json = update.toJson();
    EXPECT_EQ(QJsonDocument(json).toJson(QJsonDocument::Compact),
              QByteArray(R"({"confidence":0.9,"evidence":"PR merged","status":"done","subGoalId":"g1"})"));
    EXPECT_EQ(VLMClient::GoalProgressUpdate::fromJson(json), update);

    const VLMClient::GoalProgressUpdate bare{QStringLiteral("g2"), QStringLiteral("inProgress"), {}, {}};
    EXPECT_EQ(bare.toJson().size(), 2);
}

TEST(VLMErrorTest, Descriptions)
{
    EXPECT_EQ(VLMError::apiError(429, QStringLiteral("slow down")).description(),
              QStringLiteral("VLM API 错误 (429): slow down"));
    EXPECT_EQ(VLMError::parseError(QStringLiteral("流式响应为空")).description(), QStringLiteral("解析错误: 流式响应为空"));
    EXPECT_STREQ(VLMError::invalidResponse().what(), "VLM API 响应无效（网络抖动或非 HTTP 响应）");
    EXPECT_EQ(VLMError::invalidResponse().kind(), VLMError::Case::invalidResponse);
}

} // namespace
} // namespace vesk
