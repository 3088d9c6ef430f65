#include "core/base/cancellation.h"
#include "core/base/date_coding.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/secret_store.h"
#include "core/gateway/account_service_error.h"
#include "core/gateway/http_exchange.h"
#include "core/gateway/model_gateway_session.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vesk {
namespace {

using test::runTask;

const QString kService = QStringLiteral("com.tandrel.vesk.ai-gateway");
const QString kAccount = QStringLiteral("account");

ScriptedReply refreshed(const char* access, const char* refresh, qint64 expiresIn = 3600)
{
    QJsonObject body;
    body.insert(QStringLiteral("accessToken"), QString::fromUtf8(access));
    body.insert(QStringLiteral("refreshToken"), QString::fromUtf8(refresh));
    body.insert(QStringLiteral("expiresIn"), expiresIn);
    return ScriptedReply::json(200, body);
}

class GatewaySessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        http::setLoopbackHttpAllowedForTesting(true);
        ASSERT_TRUE(server_.listen());
    }
    void TearDown() override { http::setLoopbackHttpAllowedForTesting(false); }

    std::unique_ptr<ModelGatewaySession> makeSession(bool releaseSmokeTest = false, SecretStore* secrets = nullptr)
    {
        ModelGatewaySession::Setup setup;
        setup.secrets = secrets ? secrets : &secrets_;
        setup.clock = &clock_;
        setup.releaseSmokeTest = releaseSmokeTest;
        return std::make_unique<ModelGatewaySession>(setup);
    }

    void signIn(ModelGatewaySession& session, std::chrono::seconds life, const char* refresh = "r1")
    {
        session.setAccount(QStringLiteral("a1"), QString::fromUtf8(refresh), clock_.now().addSecs(life.count()),
                           std::nullopt, false);
    }

    int refreshCount() const
    {
        int n = 0;
        for (const auto& r : server_.requests())
            n += r.path == QLatin1String("/v1/auth/refresh");
        return n;
    }

    QJsonObject storedItem()
    {
        const auto lookup = secrets_.read(kService, kAccount);
        return QJsonDocument::fromJson(lookup.value).object();
    }

    ManualClock clock_;
    InMemorySecretStore secrets_;
    ScriptedHttpServer server_;
    std::unique_ptr<ModelGatewaySession> session_ = makeSession();
};

TEST_F(GatewaySessionTest, TokenWithMoreThanAMinuteLeftIsHandedOutWithoutTraffic)
{
    signIn(*session_, 61s);
    EXPECT_EQ(runTask(session_->token(server_.baseUrl(), true)), QStringLiteral("a1"));
    EXPECT_EQ(server_.requests().size(), 0);
}

TEST_F(GatewaySessionTest, DueTokenIsRefreshedAndStored)
{
    server_.setRoute("POST", "/api/v1/auth/refresh", refreshed("a2", "r2", 3600));
    signIn(*session_, 60s);
    const qint64 scope = session_->requestScope();
    const QUrl base(server_.baseUrl().toString() + QStringLiteral("/api"));

    EXPECT_EQ(runTask(session_->token(base, true)), QStringLiteral("a2"));

    ASSERT_EQ(server_.requests().size(), 1);
    const auto request = server_.requests().front();
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
              (QJsonObject{{QStringLiteral("refreshToken"), QStringLiteral("r1")}}));

    // Stored in the secret store with the expiry as reference-date seconds; the scope stays.
    const QJsonObject item = storedItem();
    EXPECT_EQ(item.value(QStringLiteral("accessToken")).toString(), QStringLiteral("a2"));
    EXPECT_EQ(item.value(QStringLiteral("refreshToken")).toString(), QStringLiteral("r2"));
    EXPECT_DOUBLE_EQ(item.value(QStringLiteral("expiresAt")).toDouble(),
                     dates::toReferenceSeconds(clock_.now().addSecs(3600)));
    EXPECT_EQ(session_->requestScope(), scope);

    // A fresh process reads the same account back.
    auto next = makeSession();
    EXPECT_EQ(runTask(next->token(base, true)), QStringLiteral("a2"));
    EXPECT_EQ(server_.requests().size(), 1);
}

TEST_F(GatewaySessionTest, RefreshAnswerThatDoesNotDecodeStoresNothing)
{
    const char* bodies[] = {
        R"({"accessToken":"a2","refreshToken":"r2"})",
        R"({"accessToken":"a2","refreshToken":"r2","expiresIn":"3600"})",
        R"({"accessToken":"a2","refreshToken":"r2","expiresIn":3600.5})",
    };
    signIn(*session_, 0s);
    for (const char* body : bodies) {
        server_.setRoute("POST", "/v1/auth/refresh", ScriptedReply::json(200, QByteArray(body)));
        EXPECT_THROW(runTask(session_->token(server_.baseUrl(), true)), DecodeError) << body;
        EXPECT_EQ(storedItem().value(QStringLiteral("accessToken")).toString(), QStringLiteral("a1"));
        EXPECT_NO_THROW(session_->checkCooldown());
    }
}

TEST_F(GatewaySessionTest, ExpiresInZeroIsReturnedOnceAndRefreshedNextTime)
{
    server_.setRoute("POST", "/v1/auth/refresh", QList<ScriptedReply>{refreshed("a2", "r2", 0), refreshed("a3", "r3")});
    signIn(*session_, -10s);
    EXPECT_EQ(runTask(session_->token(server_.baseUrl(), true)), QStringLiteral("a2"));
    EXPECT_EQ(runTask(session_->token(server_.baseUrl(), true)), QStringLiteral("a3"));
    EXPECT_EQ(refreshCount(), 2);
}

TEST_F(GatewaySessionTest, ConcurrentCallersShareOneRefresh)
{
    // A second exchange would spend the refresh token again; its failure would show. The answer
    // waits until both callers are waiting for it.
    auto answer = std::make_shared<ReplyGate>();
    server_.setRoute("POST", "/v1/auth/refresh",
                     QList<ScriptedReply>{refreshed("a2", "r2").heldBy(answer), ScriptedReply::json(500, QByteArray("{}"))});
    signIn(*session_, 10s);
    auto first = session_->token(server_.baseUrl(), true);
    auto second = session_->token(server_.baseUrl(), true);
    ASSERT_TRUE(test::spinUntil([&] { return server_.requests().size() == 1; }));
    answer->open();
    EXPECT_EQ(runTask(std::move(first)), QStringLiteral("a2"));
    EXPECT_EQ(runTask(std::move(second)), QStringLiteral("a2"));
    EXPECT_EQ(refreshCount(), 1);
    EXPECT_NO_THROW(session_->checkCooldown());
    EXPECT_EQ(storedItem().value(QStringLiteral("refreshToken")).toString(), QStringLiteral("r2"));

    // The renewed token is handed out without another exchange.
    EXPECT_EQ(runTask(session_->token(server_.baseUrl(), true)), QStringLiteral("a2"));
    EXPECT_EQ(refreshCount(), 1);
}

TEST_F(GatewaySessionTest, ConcurrentCallersShareARefusal)
{
    auto answer = std::make_shared<ReplyGate>();
    server_.setRoute("POST", "/v1/auth/refresh", ScriptedReply::json(503, QByteArray("{}")).heldBy(answer));
    signIn(*session_, 10s);
    auto first = session_->token(server_.baseUrl(), true);
    auto second = session_->authenticatedAccountToken(server_.baseUrl());
    ASSERT_TRUE(test::spinUntil([&] { return server_.requests().size() == 1; }));
    answer->open();
    EXPECT_THROW(runTask(std::move(first)), APIFailure);
    EXPECT_THROW(runTask(std::move(second)), APIFailure);
    EXPECT_EQ(refreshCount(), 1);
    EXPECT_THROW(session_->checkCooldown(), APIFailure);
}

TEST_F(GatewaySessionTest, SignOutDuringRefreshDropsTheAnswer)
{
    // The answer arrives only after the sign-out.
    auto answer = std::make_shared<ReplyGate>();
    server_.setRoute("POST", "/v1/auth/refresh", refreshed("a2", "r2").heldBy(answer));
    signIn(*session_, 0s);
    auto pending = session_->token(server_.baseUrl(), true);
    ASSERT_TRUE(test::spinUntil([&] { return server_.requests().size() == 1; }));
    auto waiting = session_->token(server_.baseUrl(), true);
    session_->suspendRequests();
    session_->clearAccount();
    answer->open();
    EXPECT_THROW(runTask(std::move(pending)), CancellationError);
    EXPECT_THROW(runTask(std::move(waiting)), CancellationError);
    EXPECT_FALSE(secrets_.read(kService, kAccount).found());
    EXPECT_THROW(runTask(session_->authenticatedAccountToken(server_.baseUrl())), AccountServiceError);
}

TEST_F(GatewaySessionTest, RefusedRefreshKeepsTheAccountAndCoolsDownForAnHour)
{
    server_.setRoute("POST", "/v1/auth/refresh", ScriptedReply::text(401, QByteArray()));
    signIn(*session_, 0s);

    APIFailure expected = APIFailure::fromHTTP(401, QString());
    try {
        runTask(session_->token(server_.baseUrl(), true));
        FAIL() << "refresh should fail";
    } catch (const APIFailure& failure) {
        EXPECT_EQ(failure, expected);
        EXPECT_EQ(failure.kind(), APIFailureKind::invalidKey);
    }
    EXPECT_TRUE(secrets_.read(kService, kAccount).found());

    // Model requests fail at once for an hour, without traffic.
    clock_.advance(3599s);
    EXPECT_THROW(runTask(session_->token(server_.baseUrl(), true)), APIFailure);
    EXPECT_EQ(refreshCount(), 1);
    // Account-service calls ignore the cooldown and try again each time.
    EXPECT_THROW(runTask(session_->authenticatedAccountToken(server_.baseUrl())), APIFailure);
    EXPECT_EQ(refreshCount(), 2);

    // A successful refresh of an account-service call ends the cooldown.
    server_.setRoute("POST", "/v1/auth/refresh", refreshed("a2", "r2"));
    EXPECT_EQ(runTask(session_->authenticatedAccountToken(server_.baseUrl())), QStringLiteral("a2"));
    EXPECT_NO_THROW(session_->checkCooldown());
}

TEST_F(GatewaySessionTest, CooldownByKind)
{
    const APIFailure network(APIFailureKind::network, QStringLiteral("n"), QStringLiteral("n"));
    const APIFailure invalid(APIFailureKind::invalidKey, QStringLiteral("i"), QStringLiteral("i"));
    const APIFailure server(APIFailureKind(APIFailureKind::serverError, 503), QStringLiteral("s"), QStringLiteral("s"));

    session_->noteFailure(invalid, std::nullopt);
    // Kinds without a cooldown keep the running one.
    for (auto kind : {APIFailureKind::payloadTooLarge, APIFailureKind::unknown, APIFailureKind::arrearage,
                      APIFailureKind::interrupted})
        session_->noteFailure(APIFailure(kind, QStringLiteral("x"), QStringLiteral("x")), std::nullopt);
    clock_.advance(3000s);
    EXPECT_THROW(session_->checkCooldown(), APIFailure);

    // A shorter failure replaces the long one.
    session_->noteFailure(network, std::nullopt);
    clock_.advance(59s);
    try {
        session_->checkCooldown();
        FAIL();
    } catch (const APIFailure& f) {
        EXPECT_EQ(f, network);
    }
    clock_.advance(1s);
    EXPECT_NO_THROW(session_->checkCooldown());

    session_->noteFailure(server, std::nullopt);
    EXPECT_THROW(session_->checkCooldown(), APIFailure);
    session_->clearCooldown();
    EXPECT_NO_THROW(session_->checkCooldown());
}

TEST_F(GatewaySessionTest, CooldownIgnoresTheWallClock)
{
    session_->noteFailure(APIFailure(APIFailureKind::rateLimited, QStringLiteral("r"), QStringLiteral("r")),
                          std::nullopt);
    clock_.setNow(clock_.now().addDays(-1));
    clock_.advance(60s);
    EXPECT_NO_THROW(session_->checkCooldown());
}

TEST_F(GatewaySessionTest, FailureOfAStaleScopeIsNotRecorded)
{
    const qint64 scope = session_->requestScope();
    session_->suspendRequests();
    session_->noteFailure(APIFailure(APIFailureKind::network, QStringLiteral("n"), QStringLiteral("n")), scope);
    EXPECT_NO_THROW(session_->checkCooldown());
}

TEST_F(GatewaySessionTest, SetAccountMovesTheRevisionOnlyForANewAccount)
{
    const qint64 start = session_->requestScope();
    signIn(*session_, 3600s, "r1");
    EXPECT_EQ(session_->requestScope(), start + 1);
    // Same refresh token, not preserving: no move.
    signIn(*session_, 3600s, "r1");
    EXPECT_EQ(session_->requestScope(), start + 1);
    // Another account, preserving: no move either.
    session_->setAccount(QStringLiteral("b"), QStringLiteral("r9"), clock_.now().addSecs(3600), std::nullopt, true);
    EXPECT_EQ(session_->requestScope(), start + 1);
    EXPECT_NO_THROW(session_->checkRequestScope(start + 1));
}

TEST_F(GatewaySessionTest, LateSignInAfterSuspensionIsRefused)
{
    const qint64 before = session_->requestScope();
    session_->suspendRequests();
    EXPECT_THROW(session_->setAccount(QStringLiteral("a"), QStringLiteral("r"), clock_.now().addSecs(3600), before,
                                      false),
                 CancellationError);
    EXPECT_FALSE(secrets_.read(kService, kAccount).found());
    EXPECT_THROW(session_->checkRequestScope(session_->requestScope()), CancellationError);

    const qint64 after = session_->requestScope();
    session_->setAccount(QStringLiteral("a"), QStringLiteral("r"), clock_.now().addSecs(3600), after, false);
    EXPECT_EQ(session_->requestScope(), after + 1);
    EXPECT_NO_THROW(session_->checkRequestScope(after + 1));
    EXPECT_THROW(session_->checkRequestScope(before), CancellationError);
}

TEST_F(GatewaySessionTest, ClosedGateRefusesTokens)
{
    signIn(*session_, 3600s);
    session_->suspendRequests();
    EXPECT_THROW(runTask(session_->token(server_.baseUrl(), true)), CancellationError);
}

TEST_F(GatewaySessionTest, UnreadableItemMeansSignedOutAndStays)
{
    secrets_.write(kService, kAccount, QByteArray("not json"));
    auto session = makeSession();
    try {
        runTask(session->token(server_.baseUrl(), true));
        FAIL();
    } catch (const AccountServiceError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("请先登录 Vesk。已有录制和分析保存在本机。"));
        EXPECT_FALSE(e.code().has_value());
    }
    EXPECT_EQ(secrets_.read(kService, kAccount).value, QByteArray("not json"));
}

TEST_F(GatewaySessionTest, MemoryOnlySessionNeverTouchesTheStore)
{
    ModelGatewaySession::Setup setup;
    setup.clock = &clock_;
    ModelGatewaySession memoryOnly(setup);
    signIn(memoryOnly, 3600s);
    EXPECT_EQ(runTask(memoryOnly.token(server_.baseUrl(), true)), QStringLiteral("a1"));
    EXPECT_FALSE(secrets_.read(kService, kAccount).found());
}

TEST_F(GatewaySessionTest, ReleaseSmokeTestKeepsNoAccount)
{
    secrets_.write(kService, kAccount,
                   QByteArray(R"({"accessToken":"x","refreshToken":"y","expiresAt":9e9})"));
    auto smoke = makeSession(true);
    signIn(*smoke, 3600s);
    try {
        runTask(smoke->token(server_.baseUrl(), true));
        FAIL();
    } catch (const AccountServiceError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("请先登录 Vesk。已有录制和分析保存在本机。"));
    }
    smoke->clearAccount();
    EXPECT_FALSE(smoke->dispatchGate().allowed());
    EXPECT_TRUE(secrets_.read(kService, kAccount).found());
}

class FailingSecretStore final : public SecretStore {
public:
    SecretLookup read(const QString&, const QString&) override { return {}; }
    bool write(const QString&, const QString&, const QByteArray&, QString* error) override
    {
        if (error)
            *error = QStringLiteral("locked");
        return false;
    }
    bool remove(const QString&, const QString&, QString*) override { return false; }
};

TEST_F(GatewaySessionTest, FailedStoreWriteKeepsTheOldState)
{
    FailingSecretStore failing;
    auto session = makeSession(false, &failing);
    const qint64 scope = session->requestScope();
    try {
        signIn(*session, 3600s);
        FAIL();
    } catch (const APIFailure& f) {
        EXPECT_EQ(f.kind(), APIFailureKind::noKey);
        EXPECT_EQ(f.detail(), QStringLiteral("gateway unavailable"));
    }
    EXPECT_EQ(session->requestScope(), scope);
    EXPECT_THROW(runTask(session->token(server_.baseUrl(), true)), AccountServiceError);
}

TEST_F(GatewaySessionTest, NoTokenReachesTheLog)
{
    LogCapture log;
    server_.setRoute("POST", "/v1/auth/refresh", QList<ScriptedReply>{refreshed("secret-access-2", "secret-refresh-2"),
                                                                      ScriptedReply::text(401, "unauthorized")});
    session_->setAccount(QStringLiteral("secret-access-1"), QStringLiteral("secret-refresh-1"), clock_.now(),
                         std::nullopt, false);
    runTask(session_->token(server_.baseUrl(), true));
    clock_.advance(3600s);
    EXPECT_THROW(runTask(session_->token(server_.baseUrl(), true)), APIFailure);
    session_->clearAccount();
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QLatin1String("secret-"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("Bearer"))) << line.toStdString();
    }
}

TEST(AccountRequestScopeTest, Accepts)
{
    const AccountRequestScope anonymous3{std::nullopt, 3};
    const AccountRequestScope user3{QStringLiteral("u1"), 3};
    EXPECT_TRUE(anonymous3.accepts(anonymous3, false));
    EXPECT_TRUE(user3.accepts(user3, false));
    EXPECT_FALSE(user3.accepts({QStringLiteral("u1"), 4}, false));
    EXPECT_FALSE(user3.accepts(anonymous3, false));
    EXPECT_FALSE(user3.accepts(user3, true));
}

} // namespace
} // namespace vesk
