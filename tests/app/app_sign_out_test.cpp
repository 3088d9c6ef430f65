// Sign-out over a signed-in account store on a loopback account service: the local steps in their
// order before anything is sent, then the withdrawal of the website-login requests, the last one
// with the token of the account that was signed out.

#include "app/app_sign_out.h"
#include "app/app_web_login.h"
#include "cloud/cloud_fixture.h"

namespace vesk {
namespace {

class AppSignOutTest : public test::CloudFixture {};

TEST_F(AppSignOutTest, LocalStepsFirstThenEveryWebLoginIsWithdrawnForTheSignedOutAccount)
{
    keychainHolds(session());
    makeStore();
    ASSERT_TRUE(store->session());
    server.setRoute("GET", QStringLiteral("/v1/auth/web/inspect"),
                    ScriptedReply::json(200, QByteArray(R"({"status":"pending","origin":"https://app.example.com","expiresIn":300})")));
    server.setRoute("POST", QStringLiteral("/v1/auth/web/cancel"), ScriptedReply::json(200, QByteArray(R"({"status":"ok"})")));
    AppWebLogin::Dependencies d;
    d.endpoint = [this] { return std::optional(endpoint()); };
    AppWebLogin webLogin(std::move(d));
    const QString shown = QString(43, QLatin1Char('s'));
    const QString waiting = QString(43, QLatin1Char('w'));
    test::runTask(webLogin.inspectAndShowWebLogin(shown));
    webLogin.setPendingWebLoginFlow(waiting);

    QStringList steps;
    SignOutSteps signOut;
    signOut.cloud = store.get();
    signOut.gateway = gateway;
    signOut.pauseAnalysis = [&] { steps.append(QStringLiteral("pause")); };
    signOut.stopRecording = [&] {
        steps.append(gateway->hasAccount() ? QStringLiteral("stop, signed in") : QStringLiteral("stop"));
    };
    signOut.webLogin = &webLogin;
    signOutOfAccount(signOut);
    EXPECT_EQ(steps, (QStringList{"pause", "stop, signed in"}));
    EXPECT_FALSE(store->session());
    EXPECT_TRUE(requestsTo(QStringLiteral("/v1/auth/web/cancel")).isEmpty()) << "nothing leaves before the local sign-out";

    ASSERT_TRUE(test::spinUntil([&] { return requestsTo(QStringLiteral("/v1/auth/web/cancel")).size() == 3; }));
    EXPECT_FALSE(webLogin.webLoginPrompt());
    EXPECT_FALSE(webLogin.pendingWebLoginFlow());
    const QList<RecordedRequest> cancels = requestsTo(QStringLiteral("/v1/auth/web/cancel"));
    auto body = [](const RecordedRequest& request) { return QJsonDocument::fromJson(request.body).object(); };
    EXPECT_EQ(body(cancels[0]).value("flow").toString(), waiting);
    EXPECT_EQ(body(cancels[1]).value("flow").toString(), shown);
    EXPECT_FALSE(cancels[0].hasHeader("Authorization"));
    EXPECT_EQ(body(cancels[2]), (QJsonObject{{"all", true}}));
    EXPECT_EQ(cancels[2].header("Authorization"), "Bearer access-refresh-1");
}

} // namespace
} // namespace vesk
