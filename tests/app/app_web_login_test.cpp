// The website's sign-in through the desktop against a loopback account service: links with and
// without a session, the prompt an inspection shows, approval and its failure, cancellation, and
// the withdrawals of sign-out.

#include "app/app_web_login.h"
#include "core/gateway/account_service_error.h"
#include "core/gateway/http_exchange.h"
#include "core/gateway/model_gateway_session.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::runTask;

const QString kFlowA = QString(43, QLatin1Char('a'));
const QString kFlowB = QStringLiteral("B-_") + QString(40, QLatin1Char('b'));

QUrl linkFor(const QString& flow)
{
    return QUrl(QStringLiteral("vesk://auth/web-login?flow=") + flow);
}

QByteArray inspection(const char* status, const char* origin = "https://app.example.com")
{
    return QJsonDocument(QJsonObject{{"status", status}, {"origin", origin}, {"expiresIn", 300}}).toJson();
}

class AppWebLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen());
        http::setLoopbackHttpAllowedForTesting(true);
        ModelGatewaySession::Setup setup;
        setup.clock = &clock;
        gateway = std::make_shared<ModelGatewaySession>(setup);
        ModelGatewaySession::setShared(gateway);
        gateway->setAccount(QStringLiteral("access-1"), QStringLiteral("refresh-1"), clock.now().addSecs(3600),
                            std::nullopt, false);
        service.setRoute("POST", "/v1/auth/web/cancel", ScriptedReply::json(200, QByteArray(R"({"status":"ok"})")));
        service.setRoute("POST", "/v1/auth/web/approve",
                         ScriptedReply::json(200, QByteArray(R"({"status":"approved","origin":"x","expiresIn":1})")));
        makeWebLogin();
    }
    void TearDown() override
    {
        webLogin.reset();
        ModelGatewaySession::setShared(nullptr);
        http::setLoopbackHttpAllowedForTesting(false);
    }

    void makeWebLogin()
    {
        AppWebLogin::Dependencies d;
        d.endpoint = [this] { return std::optional(service.url(QStringLiteral("/"))); };
        d.requiresSession = [] { return true; };
        d.hasSession = [this] { return signedIn; };
        d.account = [this] { return account; };
        d.bringWindowForward = [this] { ++raised; };
        webLogin = std::make_unique<AppWebLogin>(std::move(d));
    }

    QList<RecordedRequest> requestsTo(const QString& path) const
    {
        QList<RecordedRequest> list;
        for (const RecordedRequest& request : service.requests()) {
            if (request.path == path)
                list.append(request);
        }
        return list;
    }

    // Shows a prompt for `flow` as the service reports it.
    void show(const QString& flow, const char* status)
    {
        service.setRoute("GET", "/v1/auth/web/inspect", ScriptedReply::json(200, inspection(status)));
        runTask(webLogin->inspectAndShowWebLogin(flow));
        ASSERT_TRUE(webLogin->webLoginPrompt());
    }

    ManualClock clock{test::secondsAfterEpoch(0)};
    ScriptedHttpServer service;
    std::shared_ptr<ModelGatewaySession> gateway;
    bool signedIn = true;
    AppWebLogin::Account account{QStringLiteral("柯禾"), QStringLiteral("138****0000"), QStringLiteral("k***@example.com")};
    int raised = 0;
    std::unique_ptr<AppWebLogin> webLogin;
};

TEST_F(AppWebLoginTest, LinksRaiseTheWindowOnlyForAWebLoginAndWaitForASession)
{
    for (const char* foreign : {"vesk://auth/web-login?flow=short", "https://example.com/web-login?flow=x", "vesk://other"}) {
        webLogin->handleWebLoginURL(QUrl(QString::fromUtf8(foreign)));
    }
    EXPECT_EQ(raised, 0);
    EXPECT_FALSE(webLogin->pendingWebLoginFlow());

    signedIn = false;
    QSignalSpy pendingChanges(webLogin.get(), &AppWebLogin::pendingWebLoginFlowChanged);
    webLogin->handleWebLoginURL(linkFor(kFlowA));
    webLogin->handleWebLoginURL(linkFor(kFlowB));
    EXPECT_EQ(raised, 2);
    EXPECT_EQ(webLogin->pendingWebLoginFlow(), kFlowB) << "the later link wins";
    EXPECT_EQ(pendingChanges.count(), 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(service.requests().isEmpty());

    // Signed in, a link goes straight to the inspection and the prompt.
    signedIn = true;
    service.setRoute("GET", "/v1/auth/web/inspect", ScriptedReply::json(200, inspection("pending")));
    webLogin->handleWebLoginURL(linkFor(kFlowA));
    ASSERT_TRUE(test::spinUntil([&] { return webLogin->webLoginPrompt().has_value(); }));
    EXPECT_EQ(service.requests().first().query().queryItemValue("flow"), kFlowA);
    EXPECT_FALSE(service.requests().first().hasHeader("Authorization"));
}

TEST_F(AppWebLoginTest, TheInspectionDecidesWhatThePromptSays)
{
    struct Case {
        const char* name;
        ScriptedReply reply;
        QString origin;
        std::optional<QString> error;
    };
    const QList<Case> cases{
        {"pending", ScriptedReply::json(200, inspection("pending")), "https://app.example.com", std::nullopt},
        {"expired", ScriptedReply::json(200, inspection("expired")), "https://app.example.com",
         QStringLiteral("该授权请求已过期，请在网页端重新发起。")},
        {"consumed", ScriptedReply::json(200, inspection("consumed")), "https://app.example.com",
         QStringLiteral("该授权请求已被使用。")},
        {"cancelled", ScriptedReply::json(200, inspection("cancelled")), "https://app.example.com",
         QStringLiteral("该授权请求已取消。")},
        {"letter case counts", ScriptedReply::json(200, inspection("Pending")), "https://app.example.com",
         QStringLiteral("授权请求状态无效（Pending）")},
        {"service error", ScriptedReply::json(400, QByteArray(R"({"error":"some_unknown_code"})")),
         QStringLiteral("官方网站"), std::nullopt /* the service's message, checked below */},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.setRoute("GET", "/v1/auth/web/inspect", c.reply);
        runTask(webLogin->inspectAndShowWebLogin(kFlowA));
        const std::optional<WebLoginPrompt> prompt = webLogin->webLoginPrompt();
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->flow, kFlowA);
        EXPECT_EQ(prompt->origin, c.origin);
        EXPECT_FALSE(prompt->isSubmitting);
        EXPECT_EQ(prompt->accountDisplayName, QStringLiteral("柯禾"));
        if (c.origin == QStringLiteral("官方网站"))
            EXPECT_EQ(prompt->errorMessage, AccountServiceError::messageFor(QStringLiteral("some_unknown_code")));
        else
            EXPECT_EQ(prompt->errorMessage, c.error);
    }

    // The detail line: the masked phone, else the masked e-mail, else none.
    service.setRoute("GET", "/v1/auth/web/inspect", ScriptedReply::json(200, inspection("pending")));
    const QList<std::pair<AppWebLogin::Account, std::optional<QString>>> accounts{
        {{QStringLiteral("a"), QStringLiteral("138****0000"), QStringLiteral("k***@x.com")}, QStringLiteral("138****0000")},
        {{QStringLiteral("a"), std::nullopt, QStringLiteral("k***@x.com")}, QStringLiteral("k***@x.com")},
        {{QStringLiteral("a"), std::nullopt, std::nullopt}, std::nullopt},
    };
    for (const auto& [given, detail] : accounts) {
        account = given;
        runTask(webLogin->inspectAndShowWebLogin(kFlowA));
        EXPECT_EQ(webLogin->webLoginPrompt()->accountDetail, detail);
    }
}

TEST_F(AppWebLoginTest, AnApprovalFailureKeepsThePromptForARetryAndSuccessClosesIt)
{
    show(kFlowA, "pending");
    auto gate = std::make_shared<ReplyGate>();
    service.setRoute("POST", "/v1/auth/web/approve",
                     {ScriptedReply::json(409, QByteArray(R"({"error":"some_unknown_code"})")).heldBy(gate),
                      ScriptedReply::json(200, QByteArray(R"({"status":"approved","origin":"x","expiresIn":1})"))});
    QSignalSpy changes(webLogin.get(), &AppWebLogin::webLoginPromptChanged);
    bool finished = false;
    [](AppWebLogin* login, bool* done) -> QCoro::Task<void> {
        co_await login->approveWebLogin();
        *done = true;
    }(webLogin.get(), &finished);
    EXPECT_TRUE(webLogin->webLoginPrompt()->isSubmitting) << "set before the request leaves";
    // A second press while the first is on its way sends nothing more.
    runTask(webLogin->approveWebLogin());
    ASSERT_TRUE(test::spinUntil([&] { return requestsTo("/v1/auth/web/approve").size() == 1; }));
    gate->open();
    ASSERT_TRUE(test::spinUntil([&] { return finished; }));
    ASSERT_TRUE(webLogin->webLoginPrompt());
    EXPECT_FALSE(webLogin->webLoginPrompt()->isSubmitting);
    EXPECT_EQ(webLogin->webLoginPrompt()->errorMessage, AccountServiceError::messageFor(QStringLiteral("some_unknown_code")));
    EXPECT_EQ(changes.count(), 2);

    runTask(webLogin->approveWebLogin());
    EXPECT_FALSE(webLogin->webLoginPrompt());
    const QList<RecordedRequest> approvals = requestsTo("/v1/auth/web/approve");
    ASSERT_EQ(approvals.size(), 2);
    for (const RecordedRequest& approval : approvals) {
        EXPECT_EQ(QJsonDocument::fromJson(approval.body).object().value("flow").toString(), kFlowA);
        EXPECT_EQ(approval.header("Authorization"), "Bearer access-1");
    }
}

// An approval's answer belongs to the approval that asked, for the account that asked: after a
// sign-out, a new sign-in by someone else and a new approval of the same request, the first
// answer (a failure) neither brings its prompt back nor ends the second approval.
TEST_F(AppWebLoginTest, AnAnswerForAnEarlierApprovalOrAccountIsDropped)
{
    account.userID = QStringLiteral("user-1");
    show(kFlowA, "pending");
    auto first = std::make_shared<ReplyGate>();
    auto second = std::make_shared<ReplyGate>();
    service.setRoute("POST", "/v1/auth/web/approve",
                     {ScriptedReply::json(500, QByteArray(R"({"error":"internal"})")).heldBy(first),
                      ScriptedReply::json(200, QByteArray(R"({"status":"approved","origin":"x","expiresIn":1})")).heldBy(second)});
    int finished = 0;
    const auto approve = [](AppWebLogin* login, int* done) -> QCoro::Task<void> {
        co_await login->approveWebLogin();
        ++*done;
    };
    approve(webLogin.get(), &finished);
    ASSERT_TRUE(test::spinUntil([&] { return requestsTo("/v1/auth/web/approve").size() == 1; }));

    // Signed out (the prompt goes), someone else signs in and the same request comes again.
    runTask(webLogin->cancelPendingWebLogin());
    EXPECT_FALSE(webLogin->webLoginPrompt());
    account.userID = QStringLiteral("user-2");
    show(kFlowA, "pending");
    approve(webLogin.get(), &finished);
    ASSERT_TRUE(test::spinUntil([&] { return requestsTo("/v1/auth/web/approve").size() == 2; }));

    first->open();
    ASSERT_TRUE(test::spinUntil([&] { return finished == 1; }));
    ASSERT_TRUE(webLogin->webLoginPrompt());
    EXPECT_TRUE(webLogin->webLoginPrompt()->isSubmitting) << "the second approval still runs";
    EXPECT_FALSE(webLogin->webLoginPrompt()->errorMessage) << "the first one's failure is not the second's";

    // The account changes while an approval is out: its answer is dropped, with the request.
    account.userID = QStringLiteral("user-3");
    second->open();
    ASSERT_TRUE(test::spinUntil([&] { return finished == 2; }));
    EXPECT_FALSE(webLogin->webLoginPrompt());

    // Signed out while nothing is shown: an answer arriving afterwards shows nothing.
    account.userID = QStringLiteral("user-1");
    show(kFlowB, "pending");
    auto third = std::make_shared<ReplyGate>();
    service.setRoute("POST", "/v1/auth/web/approve",
                     ScriptedReply::json(500, QByteArray(R"({"error":"internal"})")).heldBy(third));
    approve(webLogin.get(), &finished);
    ASSERT_TRUE(test::spinUntil([&] { return requestsTo("/v1/auth/web/approve").size() == 3; }));
    runTask(webLogin->cancelPendingWebLogin());
    third->open();
    ASSERT_TRUE(test::spinUntil([&] { return finished == 3; }));
    EXPECT_FALSE(webLogin->webLoginPrompt());
}

// A prompt the service did not report as pending (a failed inspection shows "官方网站" as its
// origin) names a request nobody vouched for: approving it must send nothing.
TEST_F(AppWebLoginTest, OnlyARequestInspectedAsPendingCanBeApproved)
{
    service.setRoute("GET", "/v1/auth/web/inspect", ScriptedReply::text(503, "down"));
    runTask(webLogin->inspectAndShowWebLogin(kFlowA));
    ASSERT_EQ(webLogin->webLoginPrompt()->origin, QStringLiteral("官方网站"));
    runTask(webLogin->approveWebLogin());
    show(kFlowB, "expired");
    runTask(webLogin->approveWebLogin());
    EXPECT_TRUE(requestsTo("/v1/auth/web/approve").isEmpty());
    EXPECT_TRUE(webLogin->webLoginPrompt());

    // A newer inspection that answers "pending" makes its own request approvable.
    show(kFlowB, "pending");
    runTask(webLogin->approveWebLogin());
    EXPECT_EQ(requestsTo("/v1/auth/web/approve").size(), 1);
}

TEST_F(AppWebLoginTest, CancellingClosesAtOnceAndSignOutWithdrawsEverything)
{
    show(kFlowA, "pending");
    auto gate = std::make_shared<ReplyGate>();
    service.setRoute("POST", "/v1/auth/web/cancel", ScriptedReply::text(500, "").heldBy(gate));
    bool finished = false;
    [](AppWebLogin* login, bool* done) -> QCoro::Task<void> {
        co_await login->cancelWebLogin();
        *done = true;
    }(webLogin.get(), &finished);
    EXPECT_FALSE(webLogin->webLoginPrompt()) << "closed before the service answers";
    gate->open();
    ASSERT_TRUE(test::spinUntil([&] { return finished; }));
    EXPECT_FALSE(webLogin->webLoginPrompt()) << "a failed cancellation shows nothing";

    // Sign-out: a deferred flow and an open prompt are both cleared before either request leaves.
    gate = std::make_shared<ReplyGate>();
    service.setRoute("POST", "/v1/auth/web/cancel", ScriptedReply::json(200, QByteArray(R"({"status":"ok"})")).heldBy(gate));
    show(kFlowB, "pending");
    webLogin->setPendingWebLoginFlow(kFlowA);
    finished = false;
    [](AppWebLogin* login, bool* done) -> QCoro::Task<void> {
        co_await login->cancelPendingWebLogin();
        *done = true;
    }(webLogin.get(), &finished);
    EXPECT_FALSE(webLogin->pendingWebLoginFlow());
    EXPECT_FALSE(webLogin->webLoginPrompt());
    gate->open();
    ASSERT_TRUE(test::spinUntil([&] { return finished; }));
    QStringList withdrawn;
    for (const RecordedRequest& request : requestsTo("/v1/auth/web/cancel"))
        withdrawn.append(QJsonDocument::fromJson(request.body).object().value("flow").toString());
    EXPECT_EQ(withdrawn, (QStringList{kFlowA, kFlowA, kFlowB}));
}

// The account is cleared by sign-out before the withdrawal of all its website logins is sent: the
// token taken before still speaks for it.
TEST_F(AppWebLoginTest, TheWithdrawalOfAllLoginsCarriesTheTokenTakenBeforeSignOut)
{
    const QString token = runTask(gateway->authenticatedAccountToken(service.url(QStringLiteral("/"))));
    gateway->suspendRequests();
    gateway->clearAccount();
    runTask(webLogin->cancelAllWebLogins(token));
    const QList<RecordedRequest> cancels = requestsTo("/v1/auth/web/cancel");
    ASSERT_EQ(cancels.size(), 1);
    EXPECT_EQ(cancels[0].header("Authorization"), "Bearer access-1");
    EXPECT_EQ(QJsonDocument::fromJson(cancels[0].body).object(), (QJsonObject{{"all", true}}));
}

} // namespace
} // namespace vesk
