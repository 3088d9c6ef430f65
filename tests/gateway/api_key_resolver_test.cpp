#include "core/gateway/api_key_resolver.h"

#include "core/config/settings_store.h"
#include "core/gateway/model_gateway_session.h"
#include "core/gateway/model_transport.h"

#include "support/settings_fixture.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class KeyResolutionTest : public test::SettingsFixture {
protected:
    static APIFailure invalidKey() { return APIFailure::fromHTTP(401, QStringLiteral("InvalidApiKey")); }
};

TEST_F(KeyResolutionTest, ApiKeyChangeClearsTheRejectionAndCallsBack)
{
    auto store = makeStore();
    APIKeyResolver keys(*store);
    int callbacks = 0;
    store->onAPIKeyChanged = [&] { ++callbacks; };
    store->setApiKey(QStringLiteral("sk-1"));
    keys.noteAPIFailure(APIFailure::fromHTTP(401, QStringLiteral("InvalidApiKey")), APIKeyMode::userProvided);
    ASSERT_EQ(keys.rejectedUserKey(), QStringLiteral("sk-1"));
    QSignalSpy saves(store.get(), &SettingsStore::settingsSaved);
    store->setApiKey(QStringLiteral("sk-1 "));
    EXPECT_EQ(keys.rejectedUserKey(), std::nullopt);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(callbacks, 2);
    store->setApiKey(QStringLiteral("sk-1 "));
    EXPECT_EQ(callbacks, 2);
    EXPECT_EQ(saves.count(), 1);
}

TEST_F(KeyResolutionTest, ResolutionTable)
{
    configureGateway(true);
    auto store = makeStore();
    APIKeyResolver keys(*store);
    EXPECT_EQ(keys.resolveAPIKey(), (ResolvedAPIKey{ModelTransport::gatewayMarker, APIKeyMode::builtinGateway}));

    store->setApiKey(QStringLiteral("  sk-user \n"));
    EXPECT_EQ(keys.resolveAPIKey(), (ResolvedAPIKey{QStringLiteral("sk-user"), APIKeyMode::userProvided}));

    keys.noteAPIFailure(invalidKey(), APIKeyMode::userProvided);
    EXPECT_EQ(keys.resolveAPIKey(), (ResolvedAPIKey{QString(), APIKeyMode::unavailable}));
    EXPECT_EQ(std::get<APIFailure>(keys.resolveKeyOrFailure()), invalidKey());

    keys.setRejectedUserKey(std::nullopt);
    keys.setRejectedUserKeyFailure(std::nullopt);
    EXPECT_EQ(keys.resolveAPIKey().mode, APIKeyMode::userProvided);
}

TEST_F(KeyResolutionTest, WithoutGatewayOrKeyNothingResolves)
{
    configureGateway(false);
    auto store = makeStore();
    APIKeyResolver keys(*store);
    EXPECT_EQ(keys.resolveAPIKey().mode, APIKeyMode::unavailable);
    EXPECT_EQ(std::get<APIFailure>(keys.resolveKeyOrFailure()), APIFailure::noKey());
}

TEST_F(KeyResolutionTest, BuiltinChannelPausesUntilResumed)
{
    configureGateway(true);
    auto session = std::make_shared<ModelGatewaySession>(ModelGatewaySession::Setup{nullptr, &clock, nullptr, false});
    ModelGatewaySession::setShared(session);
    auto store = makeStore();
    APIKeyResolver keys(*store);

    const APIFailure network(APIFailureKind::network, QStringLiteral("断网"), QStringLiteral("d"));
    keys.noteAPIFailure(network, APIKeyMode::builtinGateway);
    EXPECT_FALSE(keys.sharedAIFailure());
    EXPECT_NO_THROW(session->checkCooldown()); // handed over later, not awaited
    QCoreApplication::processEvents();
    EXPECT_THROW(session->checkCooldown(), APIFailure);

    const APIFailure arrearage = APIFailure::fromHTTP(400, QStringLiteral("Arrearage"));
    keys.noteAPIFailure(arrearage); // no mode and no user key: the built-in channel
    EXPECT_EQ(keys.sharedAIFailure(), arrearage);
    EXPECT_EQ(keys.resolveAPIKey().mode, APIKeyMode::unavailable);
    EXPECT_EQ(std::get<APIFailure>(keys.resolveKeyOrFailure()), arrearage);

    keys.resumeSharedAI();
    EXPECT_EQ(keys.resolveAPIKey().mode, APIKeyMode::builtinGateway);
    QCoreApplication::processEvents();
    EXPECT_NO_THROW(session->checkCooldown());
}

TEST_F(KeyResolutionTest, UserChannelRemembersOnlyRejectionsOfTheCurrentKey)
{
    configureGateway(false);
    auto session = std::make_shared<ModelGatewaySession>(ModelGatewaySession::Setup{nullptr, &clock, nullptr, false});
    ModelGatewaySession::setShared(session);
    auto store = makeStore();
    APIKeyResolver keys(*store);
    store->setApiKey(QStringLiteral("sk-new"));

    keys.noteAPIFailure(APIFailure::fromHTTP(429, QString()), APIKeyMode::userProvided);
    EXPECT_FALSE(keys.rejectedUserKey());

    // A late failure of a call that still carried the old key leaves the new key usable.
    keys.noteAPIFailure(invalidKey(), APIKeyMode::userProvided, QStringLiteral("sk-old"));
    EXPECT_FALSE(keys.rejectedUserKey());
    EXPECT_EQ(keys.resolveAPIKey().mode, APIKeyMode::userProvided);

    keys.noteAPIFailure(invalidKey(), APIKeyMode::unavailable, QStringLiteral("sk-new"));
    EXPECT_EQ(keys.rejectedUserKey(), QStringLiteral("sk-new"));
    const APIFailure first = *keys.rejectedUserKeyFailure();
    keys.noteAPIFailure(APIFailure::fromHTTP(400, QStringLiteral("Arrearage")), std::nullopt);
    EXPECT_EQ(keys.rejectedUserKeyFailure(), first);
    QCoreApplication::processEvents();
    EXPECT_NO_THROW(session->checkCooldown());
}

} // namespace
} // namespace vesk
