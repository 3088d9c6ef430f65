#include "cloud_fixture.h"

#include "core/cloud/email_sign_in_coordinator.h"
#include "core/gateway/login_flow_guard.h"

#include "core/config/vesk_language.h"

#include <QScopeGuard>
#include <QTcpServer>
#include <QUrlQuery>

namespace vesk::test {
namespace {

using Case = CloudSyncStore::Status::Case;
using Status = CloudSyncStore::Status;

class CloudSignInTest : public CloudFixture {
protected:
    void SetUp() override
    {
        CloudFixture::SetUp();
        server.setRoute("POST", QStringLiteral("/v1/auth/browser/exchange"), [this](const RecordedRequest&) {
            return ScriptedReply::json(200, exchangeAnswer);
        });
        server.setRoute("POST", QStringLiteral("/v1/auth/email/exchange"), [this](const RecordedRequest&) {
            return ScriptedReply::json(200, exchangeAnswer);
        });
    }

    // The state the attempt sent with its start request.
    QString startedState(const QString& path = QStringLiteral("/v1/auth/browser/start")) const
    {
        const auto starts = requestsTo(path);
        if (starts.isEmpty())
            return {};
        return QJsonDocument::fromJson(starts.last().body).object().value(QStringLiteral("state")).toString();
    }

    QUrl callback(const QString& state, const QString& path = QStringLiteral("/browser")) const
    {
        QUrl url(QStringLiteral("vesk://auth") + path);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("state"), state);
        query.addQueryItem(QStringLiteral("ticket"), kOpaque);
        url.setQuery(query);
        return url;
    }

    bool eventSent(const QString& name, const QMap<QString, QString>& properties) const
    {
        return events.contains(std::pair(name, properties));
    }

    QJsonObject exchangeAnswer{{QStringLiteral("accessToken"), QStringLiteral("access-web")},
                               {QStringLiteral("refreshToken"), QStringLiteral("refresh-web")},
                               {QStringLiteral("expiresIn"), 3600},
                               {QStringLiteral("userID"), QStringLiteral("user-1")},
                               {QStringLiteral("email"), QStringLiteral("li@example.com")},
                               {QStringLiteral("displayName"), QStringLiteral("李雷")},
                               {QStringLiteral("authMethod"), QStringLiteral("google")}};
};

TEST_F(CloudSignInTest, AWebsiteSignInOpensTheBrowserAndTheCallbackSignsIn)
{
    makeStore();
    store->startBrowserSignIn(false, true, std::nullopt);
    EXPECT_EQ(store->status(), Status::authenticating());
    EXPECT_TRUE(eventSent(QStringLiteral("login_prompted"),
                          {{QStringLiteral("method"), QStringLiteral("browser")}, {QStringLiteral("binding"), QStringLiteral("false")}}));
    ASSERT_TRUE(spinUntil([&] { return !workspace.openedUrls.isEmpty(); }));
    EXPECT_EQ(workspace.openedUrls.first().host(), kLoginHost);

    EXPECT_TRUE(store->handleSignInCallback(callback(startedState())));
    ASSERT_TRUE(statusBecomes(Case::signedIn));
    EXPECT_EQ(store->status(), Status::signedIn(QStringLiteral("李雷")));
    EXPECT_EQ(store->session()->refreshToken, QStringLiteral("refresh-web"));
    EXPECT_EQ(store->session()->expiresAt, clock.now().addSecs(3600));
    store->waitForWorker();
    EXPECT_EQ(keychainSession()->accessToken, QStringLiteral("access-web"));
    EXPECT_TRUE(gateway->hasAccount());
    EXPECT_TRUE(eventSent(QStringLiteral("login_completed"),
                          {{QStringLiteral("method"), QStringLiteral("google")}, {QStringLiteral("binding"), QStringLiteral("false")}}));
    const auto exchanges = requestsTo(QStringLiteral("/v1/auth/browser/exchange"));
    ASSERT_EQ(exchanges.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(exchanges.first().body).object().value(QStringLiteral("ticket")).toString(), kOpaque);
    ASSERT_TRUE(spinUntil([&] { return store->accountProfile().has_value(); }));
}

TEST_F(CloudSignInTest, WithoutBrowserLoginTheEmailFlowRuns)
{
    service.setBrowserLogin(false);
    makeStore();
    store->startBrowserSignIn(false, true, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !workspace.openedUrls.isEmpty(); }));
    EXPECT_TRUE(requestsTo(QStringLiteral("/v1/auth/browser/start")).isEmpty());
    // A callback for the browser path does not belong to the e-mail flow.
    EXPECT_TRUE(store->handleSignInCallback(callback(startedState(QStringLiteral("/v1/auth/email/start")))));
    ASSERT_TRUE(statusBecomes(Case::failed));
    EXPECT_EQ(store->status().text, EmailSignInCoordinator::callbackRejectedMessage);
}

// Any web page can open a vesk:// link; one that does not carry the attempt's state is ignored and
// the sign-in goes on waiting for the website's own callback.
TEST_F(CloudSignInTest, ACallbackWithoutTheAttemptsStateLeavesTheSignInWaiting)
{
    makeStore();
    store->startBrowserSignIn(false, true, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !workspace.openedUrls.isEmpty(); }));
    const QUrl forged[] = {
        callback(kOpaque),
        callback(QString()),
        QUrl(QStringLiteral("vesk://auth/browser?ticket=") + kOpaque),
        QUrl(QStringLiteral("vesk://auth/browser")),
        QUrl(QStringLiteral("vesk://auth/email?state=") + kOpaque + QStringLiteral("&ticket=") + kOpaque),
    };
    for (const QUrl& url : forged) {
        EXPECT_FALSE(store->handleSignInCallback(url)) << url.toString().toStdString();
        EXPECT_EQ(store->status(), Status::authenticating()) << url.toString().toStdString();
    }
    EXPECT_FALSE(store->session());
    EXPECT_TRUE(requestsTo(QStringLiteral("/v1/auth/browser/exchange")).isEmpty());

    EXPECT_TRUE(store->handleSignInCallback(callback(startedState())));
    ASSERT_TRUE(statusBecomes(Case::signedIn));
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/auth/browser/exchange")).size(), 1);
}

TEST_F(CloudSignInTest, BindingsByPhoneOrGoogleNeedBrowserLogin)
{
    service.setBrowserLogin(false);
    makeStore();
    install(session());
    for (const auto& [method, message] : {std::pair(BrowserAuthenticationMethod::phone, QStringLiteral("手机号绑定暂未开放。")),
                                          std::pair(BrowserAuthenticationMethod::google, QStringLiteral("Google 绑定暂未开放。"))}) {
        store->startBrowserSignIn(true, true, method);
        ASSERT_TRUE(statusBecomes(Case::failed));
        EXPECT_EQ(store->status().text, message);
    }
    EXPECT_TRUE(requestsTo(QStringLiteral("/v1/auth/browser/start")).isEmpty());
    EXPECT_TRUE(requestsTo(QStringLiteral("/v1/auth/email/start")).isEmpty());

    store->signOut();
    events.clear();
    store->startBrowserSignIn(true, true, BrowserAuthenticationMethod::email);
    EXPECT_EQ(store->status(), Status::signedOut());
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(CloudSignInTest, ABindingAnsweredForAnotherAccountKeepsTheSession)
{
    makeStore();
    install(session());
    exchangeAnswer.insert(QStringLiteral("userID"), QStringLiteral("user-2"));
    store->startBrowserSignIn(true, true, BrowserAuthenticationMethod::email);
    ASSERT_TRUE(spinUntil([&] { return !workspace.openedUrls.isEmpty(); }));
    store->handleSignInCallback(callback(startedState()));
    ASSERT_TRUE(statusBecomes(Case::failed));
    EXPECT_EQ(store->status().text, CloudSyncStore::bindingMismatchMessage);
    EXPECT_EQ(store->session(), session());
    store->waitForWorker();
    EXPECT_EQ(keychainSession(), session());
}

TEST_F(CloudSignInTest, APageThatNeverOpensStallsAfterNinetySeconds)
{
    server.setRoute("POST", QStringLiteral("/v1/auth/browser/start"), ScriptedReply::neverAnswer());
    makeStore();
    store->startBrowserSignIn(false, true, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !requestsTo(QStringLiteral("/v1/auth/browser/start")).isEmpty(); }));
    for (int i = 0; i < 17; ++i)
        clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(store->status(), Status::authenticating());
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(store->status(), Status::failed(LoginFlowGuard::stallMessage));
    EXPECT_TRUE(eventSent(QStringLiteral("login_stalled"), {{QStringLiteral("timeout_seconds"), QStringLiteral("90")}}));
}

TEST_F(CloudSignInTest, AnOpenedPageNeverStallsAndCancelRestoresTheStatus)
{
    makeStore();
    install(session());
    store->startBrowserSignIn(false, true, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !workspace.openedUrls.isEmpty(); }));
    const QString state = startedState();
    clock.advance(std::chrono::minutes(5));
    EXPECT_EQ(store->status(), Status::authenticating());

    const qint64 generation = store->sessionGeneration();
    store->cancelAuthentication();
    EXPECT_EQ(store->sessionGeneration(), generation + 1);
    EXPECT_EQ(store->status(), Status::signedIn(QStringLiteral("user-1@example.com")));
    EXPECT_FALSE(store->handleSignInCallback(callback(state)));
    QCoreApplication::processEvents();
    EXPECT_EQ(store->session(), session());
}

// The failures of a sign-in or binding, each written in the running language: the stall, a
// binding the service does not offer, one answered for another account (on the website and with
// Apple, whose text wraps the message), and a failure answer's code. Each case gets a fresh service.
enum class SignInFailure { stall, phoneBinding, googleBinding, otherAccount, appleOtherAccount, serviceCode };

struct SignInFailureText {
    const char* name;
    SignInFailure failure;
    const char* zh;
    const char* en;
};

void PrintTo(const SignInFailureText& text, std::ostream* out)
{
    *out << text.name;
}

class SignInFailureTextTest : public CloudSignInTest,
                               public ::testing::WithParamInterface<std::tuple<VeskLanguage::Value, SignInFailureText>> {
protected:
    void TearDown() override
    {
        CloudSignInTest::TearDown();
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
    }

    // Drives the store into `failure`.
    void fail(SignInFailure failure)
    {
        switch (failure) {
        case SignInFailure::stall:
            server.setRoute("POST", QStringLiteral("/v1/auth/browser/start"), ScriptedReply::neverAnswer());
            makeStore();
            store->startBrowserSignIn(false, true, std::nullopt);
            ASSERT_TRUE(spinUntil([&] { return !requestsTo(QStringLiteral("/v1/auth/browser/start")).isEmpty(); }));
            for (int i = 0; i < 18; ++i)
                clock.advance(CloudSyncStore::stallTick);
            break;
        case SignInFailure::phoneBinding:
        case SignInFailure::googleBinding:
            service.setBrowserLogin(false);
            makeStore();
            install(session());
            store->startBrowserSignIn(true, true,
                                      failure == SignInFailure::phoneBinding ? BrowserAuthenticationMethod::phone
                                                                              : BrowserAuthenticationMethod::google);
            break;
        case SignInFailure::otherAccount:
            makeStore();
            install(session());
            exchangeAnswer.insert(QStringLiteral("userID"), QStringLiteral("user-2"));
            store->startBrowserSignIn(true, true, BrowserAuthenticationMethod::email);
            ASSERT_TRUE(spinUntil([&] { return !workspace.openedUrls.isEmpty(); }));
            store->handleSignInCallback(callback(startedState()));
            break;
        case SignInFailure::appleOtherAccount:
            server.setRoute("GET", QStringLiteral("/v1/auth/apple/start"),
                            ScriptedReply::json(200, QByteArray(R"({"authorizeURL":"https://login.vesk.test/apple"})")));
            server.setRoute("GET", QStringLiteral("/v1/auth/apple/status"), [](const RecordedRequest& request) {
                return ScriptedReply::json(
                    200, QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")},
                                     {QStringLiteral("state"), request.query().queryItemValue(QStringLiteral("state"))},
                                     {QStringLiteral("code"), QStringLiteral("one-time")}});
            });
            server.setRoute("POST", QStringLiteral("/v1/auth/apple/exchange"),
                            ScriptedReply::json(200, QByteArray(R"({"accessToken":"access-apple","refreshToken":)"
                                                                R"("refresh-apple","expiresIn":3600,"userID":"user-7"})")));
            makeStore();
            install(session());
            store->signInWithApple(true);
            break;
        case SignInFailure::serviceCode:
            service.failNext(QStringLiteral("/v1/auth/browser/start"), 503, QStringLiteral("browser_not_configured"));
            makeStore();
            store->startBrowserSignIn(false, true, std::nullopt);
            break;
        }
    }
};

TEST_P(SignInFailureTextTest, IsWrittenInTheRunningLanguage)
{
    const auto& [language, c] = GetParam();
    VeskLanguage::setCurrent(language);
    fail(c.failure);
    ASSERT_TRUE(statusBecomes(Case::failed));
    EXPECT_EQ(store->status().text.toStdString(), language == VeskLanguage::en ? c.en : c.zh);
}

const SignInFailureText kSignInFailureTexts[] = {
    {"stall", SignInFailure::stall, "登录页没能打开：检查网络或代理后重试，本机记录不会丢失。",
     "The sign-in page did not open. Check your network or proxy and try again; the records on this computer are not lost."},
    {"phoneBinding", SignInFailure::phoneBinding, "手机号绑定暂未开放。", "Phone binding isn't open yet."},
    {"googleBinding", SignInFailure::googleBinding, "Google 绑定暂未开放。", "Google binding isn't open yet."},
    {"otherAccount", SignInFailure::otherAccount, "绑定没有完成，原账号保持不变。",
     "The binding did not complete; your account stays as it was."},
    {"appleOtherAccount", SignInFailure::appleOtherAccount,
     "登录未完成：绑定没有完成，原账号保持不变。。本地结果保留，可稍后在设置中重试。",
     "Sign-in did not complete: The binding did not complete; your account stays as it was. Your local results are "
     "kept; you can try again later in Settings."},
    {"serviceCode", SignInFailure::serviceCode, "官网登录暂时不可用，请稍后重试。本机记录会保留。",
     "Website sign-in is unavailable right now. Please try again later; the records on this computer are kept."},
};

INSTANTIATE_TEST_SUITE_P(Languages, SignInFailureTextTest,
                         ::testing::Combine(::testing::Values(VeskLanguage::zhHans, VeskLanguage::en),
                                            ::testing::ValuesIn(kSignInFailureTexts)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == VeskLanguage::en ? "en_" : "zh_")
                                 + std::get<1>(info.param).name;
                         });

TEST_F(CloudSignInTest, AnUnconfiguredStoreStartsNoAttempt)
{
    auto d = dependencies();
    d.endpoint = std::nullopt;
    makeStore(std::move(d));
    store->startBrowserSignIn(false, true, std::nullopt);
    store->signInWithApple(false);
    EXPECT_EQ(store->status(), Status::unavailable());
    EXPECT_EQ(store->sessionGeneration(), 0);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

class AppleSignInTest : public CloudSignInTest {
protected:
    void SetUp() override
    {
        CloudSignInTest::SetUp();
        server.setRoute("GET", QStringLiteral("/v1/auth/apple/start"),
                        ScriptedReply::json(200, QByteArray(R"({"authorizeURL":"https://login.vesk.test/apple"})")));
        server.setRoute("GET", QStringLiteral("/v1/auth/apple/status"), [this](const RecordedRequest& request) {
            QJsonObject answer{{QStringLiteral("status"), completed ? QStringLiteral("completed") : QStringLiteral("pending")}};
            if (completed) {
                answer.insert(QStringLiteral("state"), request.query().queryItemValue(QStringLiteral("state")));
                answer.insert(QStringLiteral("code"), QStringLiteral("one-time"));
            }
            return ScriptedReply::json(200, answer);
        });
        server.setRoute("POST", QStringLiteral("/v1/auth/apple/exchange"),
                        ScriptedReply::json(200, QByteArray(R"({"accessToken":"access-apple","refreshToken":"refresh-apple",)"
                                                            R"("expiresIn":3600,"userID":"user-7"})")));
    }

    int polls() const { return requestsTo(QStringLiteral("/v1/auth/apple/status")).size(); }

    bool completed = false;
};

TEST_F(AppleSignInTest, PollingUntilCompletedSignsIn)
{
    makeStore();
    store->signInWithApple(false);
    ASSERT_TRUE(spinUntil([&] { return polls() == 1 && clock.sleeperCount() == 1; }));
    EXPECT_EQ(workspace.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://login.vesk.test/apple"))});
    completed = true;
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(statusBecomes(Case::signedIn));
    EXPECT_EQ(store->status(), Status::signedIn(QStringLiteral("Vesk 用户")));
    EXPECT_EQ(store->session()->userID, QStringLiteral("user-7"));
    const QJsonObject body = QJsonDocument::fromJson(requestsTo(QStringLiteral("/v1/auth/apple/exchange")).first().body).object();
    EXPECT_EQ(body.value(QStringLiteral("code")).toString(), QStringLiteral("one-time"));
    EXPECT_FALSE(body.contains(QStringLiteral("bind")));
    EXPECT_TRUE(eventSent(QStringLiteral("login_completed"),
                          {{QStringLiteral("method"), QStringLiteral("apple")}, {QStringLiteral("binding"), QStringLiteral("false")}}));
}

TEST_F(AppleSignInTest, ThreeHundredPollsWithoutCompletionTimeOut)
{
    makeStore();
    store->signInWithApple(false);
    for (int i = 1; i <= 300; ++i) {
        ASSERT_TRUE(spinUntil([&] { return polls() == i && clock.sleeperCount() == 1; })) << i;
        clock.advance(std::chrono::seconds(1));
    }
    ASSERT_TRUE(statusBecomes(Case::failed));
    EXPECT_EQ(polls(), 300);
    EXPECT_TRUE(store->status().text.startsWith(QStringLiteral("登录未完成：")));
    EXPECT_TRUE(store->status().text.endsWith(QStringLiteral("。本地结果保留，可稍后在设置中重试。")));
}

// An account service whose port refuses the connection: both sign-ins end in a message of the
// running language, the transport's part included (Qt's "Connection refused" is English in
// every language).
TEST_F(AppleSignInTest, ARefusedConnectionFailsInTheRunningLanguage)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    struct Texts {
        VeskLanguage::Value language;
        QString website;
        QString apple;
    };
    const Texts cases[] = {
        {VeskLanguage::zhHans, QStringLiteral("官网登录没有完成，请稍后重试。本机记录会保留。"),
         QStringLiteral("登录未完成：无法连接到服务器。本地结果保留，可稍后在设置中重试。")},
        {VeskLanguage::en,
         QStringLiteral("The website sign-in did not complete. Please try again later; the records on this computer are kept."),
         QStringLiteral("Sign-in did not complete: Could not connect to the server. Your local results are kept; you can try "
                        "again later in Settings.")},
    };
    for (const Texts& c : cases) {
        SCOPED_TRACE(VeskLanguage(c.language).rawValue().toStdString());
        VeskLanguage::setCurrent(c.language);
        auto d = dependencies();
        d.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        makeStore(std::move(d));
        store->startWebsiteSignIn();
        ASSERT_TRUE(statusBecomes(Case::failed));
        EXPECT_EQ(store->status().text.toStdString(), c.website.toStdString());
        store->signInWithApple(false);
        ASSERT_TRUE(spinUntil([&] { return store->status().kind == Case::failed && store->status().text != c.website; }));
        EXPECT_EQ(store->status().text.toStdString(), c.apple.toStdString());
    }
}

// The start answer names the page the browser opens: only an https page of the service or the
// website is opened, and only from a success answer.
TEST_F(AppleSignInTest, OnlyAnHttpsPageOfTheServiceOrWebsiteIsOpened)
{
    const QList<ScriptedReply> answers{
        ScriptedReply::json(200, QByteArray(R"({"authorizeURL":"file:///etc/passwd"})")),
        ScriptedReply::json(200, QByteArray(R"({"authorizeURL":"https://elsewhere.example/apple"})")),
        ScriptedReply::json(200, QByteArray(R"({"authorizeURL":"http://login.vesk.test/apple"})")),
        ScriptedReply::json(503, QByteArray(R"({"authorizeURL":"https://login.vesk.test/apple","error":"unavailable"})")),
    };
    makeStore();
    for (const ScriptedReply& answer : answers) {
        server.setRoute("GET", QStringLiteral("/v1/auth/apple/start"), answer);
        store->signInWithApple(false);
        ASSERT_TRUE(statusBecomes(Case::failed));
        EXPECT_TRUE(workspace.openedUrls.isEmpty()) << workspace.openedUrls.value(0).toString().toStdString();
        EXPECT_EQ(polls(), 0);
    }
}

} // namespace
} // namespace vesk::test
