#include "core/base/json.h"
#include "core/gateway/account_service_error.h"
#include "core/gateway/email_authentication.h"
#include "core/gateway/http_exchange.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::runTask;

const QString kHost = QStringLiteral("www.vesk.example");
const QString kOpaque = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_-01234"); // 43 characters

TEST(EmailAuthorizationProofTest, ChallengeIsTheRfc7636Value)
{
    const EmailAuthorizationProof proof(QStringLiteral("s"), QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
    EXPECT_EQ(proof.challenge(), QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    EXPECT_EQ(EmailAuthorizationProof::base64URL(QByteArray("\xfb\xff\xfe", 3)), QStringLiteral("-__-"));
}

TEST(EmailAuthorizationProofTest, FreshProofsAreRandomAndOpaque)
{
    const EmailAuthorizationProof a;
    const EmailAuthorizationProof b;
    for (const QString& value : {a.state, a.verifier, b.state, b.verifier})
        EXPECT_TRUE(EmailAuthorizationProof::opaque(value)) << value.toStdString();
    EXPECT_NE(a.state, a.verifier);
    EXPECT_NE(a.state, b.state);
    EXPECT_NE(a.verifier, b.verifier);
}

TEST(EmailAuthorizationProofTest, AuthorizationUrlTable)
{
    const QString flow = QStringLiteral("?flow=") + kOpaque;
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("https://www.vesk.example/login") + flow, true},
        {QStringLiteral("https://www.vesk.example:443/login") + flow, true},
        {QStringLiteral("https://other.example/login") + flow, false},
        {QStringLiteral("https://evil.www.vesk.example/login") + flow, false},
        {QStringLiteral("http://www.vesk.example/login") + flow, false},
        {QStringLiteral("https://www.vesk.example:8443/login") + flow, false},
        {QStringLiteral("https://www.vesk.example/login") + flow + QStringLiteral("#x"), false},
        {QStringLiteral("https://www.vesk.example/login/") + flow, false},
        {QStringLiteral("https://www.vesk.example/login") + flow + QStringLiteral("&next=/"), false},
        {QStringLiteral("https://me@www.vesk.example/login") + flow, false},
        {QStringLiteral("https://www.vesk.example/login?flow=") + kOpaque.left(42), false},
        {QStringLiteral("https://www.vesk.example/login?flow"), false},
    };
    for (const auto& [text, accepted] : cases)
        EXPECT_EQ(EmailAuthorizationProof::authorizationURL(QUrl(text), kHost), accepted) << text.toStdString();
    // A build that names no website host accepts no page at all.
    EXPECT_FALSE(EmailAuthorizationProof::authorizationURL(QUrl(QStringLiteral("https://www.vesk.example/login") + flow),
                                                           QString()));
}

TEST(EmailAuthorizationProofTest, CallbackTicketTable)
{
    const EmailAuthorizationProof proof(kOpaque.left(40) + QStringLiteral("xyz"), kOpaque);
    const QString state = proof.state;
    const QString ticket = kOpaque;
    const struct {
        QString url;
        bool browser;
        bool accepted;
    } cases[] = {
        {QStringLiteral("vesk://auth/email?state=%1&ticket=%2").arg(state, ticket), false, true},
        {QStringLiteral("vesk://auth/email?ticket=%2&state=%1").arg(state, ticket), false, true},
        {QStringLiteral("vesk://auth/browser?state=%1&ticket=%2").arg(state, ticket), true, true},
        {QStringLiteral("vesk://auth/browser?state=%1&ticket=%2").arg(state, ticket), false, false},
        {QStringLiteral("vesk://auth/email?state=%1&ticket=%2").arg(state, ticket), true, false},
        {QStringLiteral("vesk://auth/email?state=%1&ticket=%2").arg(kOpaque, ticket), false, false},
        {QStringLiteral("vesk://auth/email?state=%1&state=%1&ticket=%2").arg(state, ticket), false, false},
        {QStringLiteral("vesk://auth/email?state=%1&ticket=%2&x=1").arg(state, ticket), false, false},
        {QStringLiteral("vesk://auth/email?state=%1&ticket=%2").arg(state, ticket.left(42)), false, false},
        {QStringLiteral("vesk://auth/email?state=%1&ticket=%2x").arg(state, ticket), false, false},
        {QStringLiteral("vesk://auth/email?state=%1&state=%2").arg(state, ticket), false, false},
        {QStringLiteral("vesk://auth/email?state=%1&ticket=%2#f").arg(state, ticket), false, false},
        {QStringLiteral("vesk://auth:1/email?state=%1&ticket=%2").arg(state, ticket), false, false},
        {QStringLiteral("vesk://other/email?state=%1&ticket=%2").arg(state, ticket), false, false},
        {QStringLiteral("https://auth/email?state=%1&ticket=%2").arg(state, ticket), false, false},
    };
    for (const auto& c : cases) {
        const auto result = proof.ticket(QUrl(c.url), c.browser);
        EXPECT_EQ(result.has_value(), c.accepted) << c.url.toStdString();
        if (result) {
            EXPECT_EQ(*result, ticket);
        }
    }
}

class EmailAuthenticationClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        http::setLoopbackHttpAllowedForTesting(true);
        ASSERT_TRUE(server_.listen());
    }
    void TearDown() override { http::setLoopbackHttpAllowedForTesting(false); }

    EmailAuthenticationClient client(bool browser) const
    {
        return EmailAuthenticationClient(server_.baseUrl(), nullptr, browser, kHost);
    }

    static ScriptedReply startReply(const QString& url, qint64 expiresIn)
    {
        QJsonObject body;
        body.insert(QStringLiteral("authorizeURL"), url);
        body.insert(QStringLiteral("expiresIn"), expiresIn);
        return ScriptedReply::json(200, body);
    }

    QJsonObject lastBody() const { return QJsonDocument::fromJson(server_.requests().last().body).object(); }

    template <class T>
    AccountServiceError serviceError(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task));
        } catch (const AccountServiceError& e) {
            return e;
        }
        ADD_FAILURE() << "no AccountServiceError";
        return AccountServiceError(QString());
    }

    const QString page = QStringLiteral("https://www.vesk.example/login?flow=") + kOpaque;
    EmailAuthorizationProof proof_;
    ScriptedHttpServer server_;
};

TEST_F(EmailAuthenticationClientTest, StartChecksTheSignInPageAndItsLifetime)
{
    const std::pair<qint64, bool> lifetimes[] = {{1, true}, {600, true}, {0, false}, {601, false}};
    for (const auto& [expiresIn, accepted] : lifetimes) {
        server_.setRoute("POST", "/v1/auth/email/start", startReply(page, expiresIn));
        if (accepted) {
            EXPECT_EQ(runTask(client(false).start(proof_, false, std::nullopt, std::nullopt)), QUrl(page));
        } else {
            EXPECT_EQ(serviceError(client(false).start(proof_, false, std::nullopt, std::nullopt)).message(),
                      QStringLiteral("无法确认官网登录地址，请稍后重试。"));
        }
    }
    server_.setRoute("POST", "/v1/auth/email/start",
                     startReply(QStringLiteral("https://evil.example/login?flow=") + kOpaque, 60));
    EXPECT_EQ(serviceError(client(false).start(proof_, false, std::nullopt, std::nullopt)).message(),
              QStringLiteral("无法确认官网登录地址，请稍后重试。"));

    EXPECT_EQ(lastBody(), (QJsonObject{{QStringLiteral("state"), proof_.state},
                                       {QStringLiteral("codeChallenge"), proof_.challenge()},
                                       {QStringLiteral("codeChallengeMethod"), QStringLiteral("S256")},
                                       {QStringLiteral("purpose"), QStringLiteral("login")}}));
}

TEST_F(EmailAuthenticationClientTest, MethodAndTokenGoOnlyWithABrowserBinding)
{
    server_.setRoute("POST", "/v1/auth/browser/start", startReply(page, 60));
    server_.setRoute("POST", "/v1/auth/email/start", startReply(page, 60));
    const auto token = std::optional<QString>(QStringLiteral("tok"));

    runTask(client(true).start(proof_, true, token, std::nullopt));
    EXPECT_EQ(lastBody().value(QStringLiteral("method")).toString(), QStringLiteral("email"));
    EXPECT_EQ(lastBody().value(QStringLiteral("purpose")).toString(), QStringLiteral("bind"));
    EXPECT_EQ(server_.requests().last().header("Authorization"), "Bearer tok");

    runTask(client(true).start(proof_, true, token, BrowserAuthenticationMethod::google));
    EXPECT_EQ(lastBody().value(QStringLiteral("method")).toString(), QStringLiteral("google"));

    runTask(client(true).start(proof_, false, token, BrowserAuthenticationMethod::phone));
    EXPECT_FALSE(lastBody().contains(QStringLiteral("method")));
    EXPECT_FALSE(server_.requests().last().hasHeader("Authorization"));

    runTask(client(false).start(proof_, true, token, BrowserAuthenticationMethod::phone));
    EXPECT_FALSE(lastBody().contains(QStringLiteral("method")));

    const int sent = static_cast<int>(server_.requests().size());
    EXPECT_EQ(serviceError(client(false).start(proof_, true, std::nullopt, std::nullopt)).message(),
              QStringLiteral("请先登录原账号，再绑定邮箱。"));
    EXPECT_EQ(server_.requests().size(), sent);
}

TEST_F(EmailAuthenticationClientTest, ExchangeSendsTheVerifier)
{
    server_.setRoute("POST", "/v1/auth/browser/exchange",
                     ScriptedReply::json(200, QByteArray(R"({"accessToken":"a","refreshToken":"r","expiresIn":3600,"userID":"u"})")));
    const auto auth = runTask(client(true).exchange(kOpaque, proof_, false, QStringLiteral("tok")));
    EXPECT_EQ(auth.accessToken, QStringLiteral("a"));
    EXPECT_EQ(lastBody(), (QJsonObject{{QStringLiteral("ticket"), kOpaque},
                                       {QStringLiteral("state"), proof_.state},
                                       {QStringLiteral("codeVerifier"), proof_.verifier},
                                       {QStringLiteral("purpose"), QStringLiteral("login")}}));
    EXPECT_FALSE(server_.requests().last().hasHeader("Authorization"));

    for (const auto& [ticket, binding, token] :
         {std::tuple{kOpaque.left(42), false, std::optional<QString>()}, std::tuple{kOpaque, true, std::optional<QString>()}}) {
        EXPECT_EQ(serviceError(client(true).exchange(ticket, proof_, binding, token)).message(),
                  QStringLiteral("这次登录已失效，请重新打开登录。"));
    }
    EXPECT_EQ(server_.requests().size(), 1);
}

TEST_F(EmailAuthenticationClientTest, ErrorRepliesAndRedirects)
{
    const struct {
        ScriptedReply reply;
        QString code;
    } cases[] = {
        {ScriptedReply::json(400, QByteArray(R"({"error":"email_flow_expired"})")), QStringLiteral("email_flow_expired")},
        {ScriptedReply::text(500, "<html>down</html>"), QString()},
        {ScriptedReply::json(400, QByteArray(R"({"error":true})")), QString()},
        {ScriptedReply::redirect("/v1/auth/email/elsewhere"), QString()},
    };
    server_.setRoute("POST", "/v1/auth/email/elsewhere", startReply(page, 60));
    for (const auto& c : cases) {
        server_.setRoute("POST", "/v1/auth/email/start", c.reply);
        const auto error = serviceError(client(false).start(proof_, false, std::nullopt, std::nullopt));
        EXPECT_EQ(error.code(), std::optional<QString>(c.code));
        EXPECT_EQ(error.message(), AccountServiceError::messageFor(c.code));
    }
    for (const auto& r : server_.requests())
        EXPECT_NE(r.path, QStringLiteral("/v1/auth/email/elsewhere"));
}

TEST_F(EmailAuthenticationClientTest, EndpointMustBePlainHttps)
{
    for (const char* text : {"http://example.com", "https://u:p@example.com", "https://example.com?x=1",
                             "https://example.com#f"}) {
        EmailAuthenticationClient c(QUrl(QString::fromUtf8(text)), nullptr, false, kHost);
        EXPECT_EQ(serviceError(c.start(proof_, false, std::nullopt, std::nullopt)).message(),
                  QStringLiteral("账号服务尚未就绪。工作记录仍保存在本机。"))
            << text;
    }
}

} // namespace
} // namespace vesk
