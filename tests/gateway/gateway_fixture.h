#pragma once

#include "core/base/secret_store.h"
#include "core/config/vesk_config.h"
#include "core/gateway/http_exchange.h"
#include "core/gateway/model_gateway_request_limiter.h"
#include "core/gateway/model_gateway_session.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

// A well-formed web-login flow identifier: 43 characters of the URL-safe alphabet.
inline const QString kWebLoginFlow = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_-01234");

// A process whose gateway base URL is the scripted loopback server (under `basePath`), with its
// own gateway session and limiter on a manual clock. Everything it replaces is put back afterwards.
class GatewayFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        http::setLoopbackHttpAllowedForTesting(true);
        ASSERT_TRUE(server.listen());
        configure(server.baseUrl().toString() + basePath);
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
    }

    // Sets the build's VESK_CLOUD_API_URL (absent with std::nullopt).
    static void configure(std::optional<QString> cloudApiUrl, QStringList arguments = {})
    {
        ProcessFacts facts = ProcessFacts::current();
        facts.build.cloudApiUrl = std::move(cloudApiUrl);
        facts.arguments = std::move(arguments);
        VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));
    }

    void signIn(const QString& accessToken = QStringLiteral("access-1"))
    {
        session->setAccount(accessToken, QStringLiteral("refresh-1"), clock.now().addSecs(3600), std::nullopt, false);
    }

    QString basePath = QStringLiteral("/api/");
    ManualClock clock;
    InMemorySecretStore secrets;
    ScriptedHttpServer server;
    std::shared_ptr<ModelGatewaySession> session;
    std::shared_ptr<ModelGatewayRequestLimiter> limiter;
};

} // namespace vesk::test
