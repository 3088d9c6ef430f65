#include "core/gateway/account_billing_client.h"
#include "core/gateway/account_service_error.h"
#include "gateway_fixture.h"
#include "support/test_helpers.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {
namespace {

using test::runTask;

class AccountBillingClientTest : public test::GatewayFixture {
protected:
    AccountBillingClientTest() { basePath = QStringLiteral("/api"); }

    AccountBillingClient client() const
    {
        return AccountBillingClient(QUrl(server.baseUrl().toString() + basePath), sharedNetworkAccessManager());
    }

    template <class T>
    AccountServiceError expectServiceError(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task));
        } catch (const AccountServiceError& error) {
            return error;
        }
        ADD_FAILURE() << "no AccountServiceError";
        return AccountServiceError(QString());
    }

    RecordedRequest onlyRequest() const
    {
        EXPECT_EQ(server.requests().size(), 1);
        return server.requests().value(0);
    }

    static QJsonObject bodyOf(const RecordedRequest& request)
    {
        return QJsonDocument::fromJson(request.body).object();
    }
};

TEST_F(AccountBillingClientTest, BaseUrlMustBeHttpsWithoutCredentials)
{
    const std::optional<QUrl> refused[] = {
        std::nullopt,
        QUrl(QStringLiteral("http://example.com/api")),
        QUrl(QStringLiteral("https://user@example.com")),
        QUrl(QStringLiteral("https://user:pw@example.com")),
        QUrl(QStringLiteral("ftp://127.0.0.1")),
    };
    for (const auto& endpoint : refused) {
        const AccountBillingClient c(endpoint, sharedNetworkAccessManager());
        const auto error = expectServiceError(c.capabilities());
        EXPECT_EQ(error.message(), QStringLiteral("账号服务尚未就绪。工作记录仍保存在本机。"));
        EXPECT_FALSE(error.code().has_value());
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AccountBillingClientTest, CapabilitiesNeedNoAccount)
{
    server.setRoute("GET", "/api/v1/account/capabilities",
                    ScriptedReply::json(200, QByteArray(R"({"phoneLoginAvailable":true})")));
    const auto caps = runTask(client().capabilities());
    EXPECT_TRUE(caps.phoneLoginAvailable);
    const auto request = onlyRequest();
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_TRUE(request.body.isEmpty());
}

TEST_F(AccountBillingClientTest, ProfileNeedsTheAccount)
{
    const auto error = expectServiceError(client().profile());
    EXPECT_EQ(error.message(), QStringLiteral("请先登录账号。"));
    EXPECT_TRUE(server.requests().isEmpty());

    server.setRoute("GET", "/api/v1/account/profile",
                    ScriptedReply::json(200, QByteArray(R"({"userID":"u1","appleBound":false,"phoneMasked":"138****5678"})")));
    signIn();
    const auto profile = runTask(client().profile());
    EXPECT_EQ(profile.phoneMasked, std::optional<QString>(QStringLiteral("138****5678")));
    EXPECT_EQ(onlyRequest().header("Authorization"), "Bearer access-1");
}

TEST_F(AccountBillingClientTest, StatusAndFailureBodies)
{
    const struct {
        int status;
        QByteArray body;
        std::optional<QString> code; // absent: success expected
    } cases[] = {
        {299, R"({"phoneLoginAvailable":false})", std::nullopt},
        {300, R"({"error":"sms_code_invalid"})", QStringLiteral("sms_code_invalid")},
        {400, R"({"error":"sms_code_invalid"})", QStringLiteral("sms_code_invalid")},
        {500, "<html>oops</html>", QString()},
        {503, "", QString()},
        {400, R"({"error":5})", QString()},
        {400, R"(["sms_code_invalid"])", QString()},
    };
    for (const auto& c : cases) {
        server.setRoute("GET", "/api/v1/account/capabilities", ScriptedReply::json(c.status, c.body));
        if (!c.code) {
            EXPECT_NO_THROW(runTask(client().capabilities())) << c.status;
            continue;
        }
        const auto error = expectServiceError(client().capabilities());
        EXPECT_EQ(error.code(), c.code) << c.body.toStdString();
        EXPECT_EQ(error.message(), AccountServiceError::messageFor(*c.code));
    }
}

TEST_F(AccountBillingClientTest, UnauthorizedAnswerIsAnOrdinaryFailure)
{
    signIn();
    server.setRoute("GET", "/api/v1/account/profile", ScriptedReply::json(401, QByteArray(R"({"error":"unauthorized"})")));
    const auto error = expectServiceError(client().profile());
    EXPECT_EQ(error.message(), QStringLiteral("登录已失效，请重新登录。"));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(secrets.read(ModelGatewaySession::service, ModelGatewaySession::accountName).found());
}

TEST_F(AccountBillingClientTest, SuccessBodyMissingAMemberIsADecodeError)
{
    server.setRoute("GET", "/api/v1/account/capabilities", ScriptedReply::json(200, QByteArray(R"({})")));
    EXPECT_THROW(runTask(client().capabilities()), DecodeError);
}

TEST_F(AccountBillingClientTest, SendCodeForLoginAndForBinding)
{
    server.setRoute("POST", "/api/v1/auth/phone/start",
                    ScriptedReply::json(200, QByteArray(R"({"challengeID":"c1","challengeToken":"t1","expiresIn":300,"retryAfter":60})")));
    const auto challenge = runTask(client().sendCode(QStringLiteral("138 1234 5678"), false));
    EXPECT_EQ(challenge.challengeID, QStringLiteral("c1"));
    auto request = onlyRequest();
    EXPECT_EQ(bodyOf(request), (QJsonObject{{QStringLiteral("phoneNumber"), QStringLiteral("+8613812345678")},
                                            {QStringLiteral("purpose"), QStringLiteral("login")}}));
    EXPECT_FALSE(request.hasHeader("Authorization"));

    server.clearRequests();
    signIn();
    runTask(client().sendCode(QStringLiteral("+86-138-1234-5678"), true));
    request = onlyRequest();
    EXPECT_EQ(bodyOf(request).value(QStringLiteral("purpose")).toString(), QStringLiteral("bind"));
    EXPECT_EQ(request.header("Authorization"), "Bearer access-1");

    server.clearRequests();
    EXPECT_EQ(expectServiceError(client().sendCode(QStringLiteral("12812345678"), false)).message(),
              QStringLiteral("请填写中国大陆手机号（+86）。"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AccountBillingClientTest, VerifyCodeChecksItsInputFirst)
{
    const PhoneChallenge challenge{QStringLiteral("c1"), QStringLiteral("t1"), 300, 60};
    for (const auto& [phone, code] : {std::pair{"13812345678", "12345"}, std::pair{"1381234567", "123456"}}) {
        const auto error = expectServiceError(
            client().verifyCode(QString::fromUtf8(phone), QString::fromUtf8(code), challenge, false));
        EXPECT_EQ(error.message(), QStringLiteral("请填写手机号和六位验证码。"));
    }
    EXPECT_TRUE(server.requests().isEmpty());

    server.setRoute("POST", "/api/v1/auth/phone/verify",
                    ScriptedReply::json(200, QByteArray(R"({"accessToken":"a","refreshToken":"r","expiresIn":60,"userID":"u"})")));
    const auto auth = runTask(client().verifyCode(QStringLiteral("13812345678"), QStringLiteral("012345"), challenge, false));
    EXPECT_EQ(auth.userID, QStringLiteral("u"));
    EXPECT_EQ(bodyOf(onlyRequest()),
              (QJsonObject{{QStringLiteral("phoneNumber"), QStringLiteral("+8613812345678")},
                           {QStringLiteral("code"), QStringLiteral("012345")},
                           {QStringLiteral("purpose"), QStringLiteral("login")},
                           {QStringLiteral("challengeID"), QStringLiteral("c1")},
                           {QStringLiteral("challengeToken"), QStringLiteral("t1")}}));
}

TEST_F(AccountBillingClientTest, WebLoginCalls)
{
    server.setRoute("GET", "/api/v1/auth/web/inspect",
                    ScriptedReply::json(200, QByteArray(R"({"status":"pending","origin":"https://vesk.example","expiresIn":90})")));
    server.setRoute("POST", "/api/v1/auth/web/cancel", ScriptedReply::json(200, QByteArray(R"({"status":"cancelled"})")));

    const auto inspection = runTask(client().inspectWebLogin(test::kWebLoginFlow));
    EXPECT_EQ(inspection.origin, QStringLiteral("https://vesk.example"));
    auto request = onlyRequest();
    EXPECT_EQ(request.rawQuery, QStringLiteral("flow=") + test::kWebLoginFlow);
    EXPECT_FALSE(request.hasHeader("Authorization"));

    server.clearRequests();
    runTask(client().cancelWebLogin(test::kWebLoginFlow));
    request = onlyRequest();
    EXPECT_EQ(bodyOf(request), (QJsonObject{{QStringLiteral("flow"), test::kWebLoginFlow}}));
    EXPECT_FALSE(request.hasHeader("Authorization"));

    // Cancelling all needs the account and sends {"all": true}.
    server.clearRequests();
    EXPECT_EQ(expectServiceError(client().cancelAllWebLogins()).message(), QStringLiteral("请先登录账号。"));
    signIn();
    runTask(client().cancelAllWebLogins());
    request = onlyRequest();
    EXPECT_EQ(request.body, QByteArray(R"({"all":true})"));
    EXPECT_EQ(request.header("Authorization"), "Bearer access-1");

    // A malformed flow is refused before anything is sent.
    server.clearRequests();
    QString spaced = test::kWebLoginFlow;
    spaced[10] = QLatin1Char(' ');
    EXPECT_EQ(expectServiceError(client().cancelWebLogin(spaced)).message(), QStringLiteral("授权请求标识无效。"));
    EXPECT_FALSE(expectServiceError(client().approveWebLogin(test::kWebLoginFlow.left(42))).code().has_value());
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace vesk
