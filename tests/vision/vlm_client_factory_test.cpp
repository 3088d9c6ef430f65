#include "core/vision/vlm_client_factory.h"

#include "core/config/settings_store.h"
#include "core/gateway/api_key_resolver.h"
#include "core/gateway/model_transport.h"

#include "support/settings_fixture.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using VLMClientFactoryTest = test::SettingsFixture;

TEST_F(VLMClientFactoryTest, ClientsTakeTheResolvedKeyAndTheChosenModel)
{
    configureGateway(true);
    auto store = makeStore();
    APIKeyResolver keys(*store);
    const VLMClientFactory factory(*store, keys);

    auto gateway = factory.createVLMClient();
    ASSERT_TRUE(gateway);
    EXPECT_EQ(gateway->client->apiKey(), ModelTransport::gatewayMarker);
    EXPECT_EQ(gateway->mode, APIKeyMode::builtinGateway);
    EXPECT_FALSE(gateway->client->useStreaming()) << "the gateway is always sent whole requests";

    store->setApiKey(QStringLiteral("  sk-user \n"));
    store->setVlmModel(QStringLiteral("qwen-vl-max"));
    auto user = factory.createVLMClient(QStringLiteral("analysis"));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->client->apiKey(), QStringLiteral("sk-user"));
    EXPECT_EQ(user->client->modelIdentifier(), QStringLiteral("qwen-vl-max"));
    EXPECT_TRUE(user->client->useStreaming());
    EXPECT_EQ(user->mode, APIKeyMode::userProvided);

    keys.noteAPIFailure(APIFailure::fromHTTP(401, QStringLiteral("InvalidApiKey")), APIKeyMode::userProvided);
    EXPECT_FALSE(factory.createVLMClient());
}

TEST_F(VLMClientFactoryTest, NoClientWithoutGatewayOrKey)
{
    configureGateway(false);
    auto store = makeStore();
    APIKeyResolver keys(*store);
    EXPECT_FALSE(VLMClientFactory(*store, keys).createVLMClient());
}

} // namespace
} // namespace vesk
