// The account as the application state shows and ends it, on a loopback account service: the
// website-login prompt names the signed-in account with its masked phone or e-mail, signing out
// stops the recording, brings the sign-in gate back and withdraws the website logins with the old
// account's token, signing in resumes what waited for a session, and the first reviewed result
// asks for the sign-in.

#include "app/app_state.h"
#include "app/app_web_login.h"
#include "cloud/cloud_fixture.h"
#include "core/capture/recording_manager.h"
#include "core/base/preferences.h"
#include "core/config/settings_store.h"
#include "core/gateway/api_key_resolver.h"
#include "core/gateway/first_experience_login_policy.h"
#include "core/sessions/session_store.h"
#include "support/analysis_test_support.h"
#include "support/app_state_support.h"

#include <QSignalSpy>
#include <QThreadPool>

namespace vesk {
namespace {

using namespace std::chrono_literals;

class AppStateAccountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        http::setLoopbackHttpAllowedForTesting(true);
        ASSERT_TRUE(server.listen());
        service.install();
        server.setRoute("GET", QStringLiteral("/v1/auth/web/inspect"),
                        ScriptedReply::json(200, QByteArray(R"({"status":"pending","origin":"https://app.example.com","expiresIn":300})")));
        server.setRoute("POST", QStringLiteral("/v1/auth/web/cancel"), ScriptedReply::json(200, QByteArray(R"({"status":"ok"})")));

        test::isolateApplication(home.path(), server.baseUrl().toString() + QStringLiteral("/"));
        test::FakePlatform fakes;
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.clock = &clock;
        state = std::make_unique<AppState>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();

        CloudSession session;
        session.accessToken = QStringLiteral("access-before");
        session.refreshToken = service.issue(QStringLiteral("refresh-before"));
        session.expiresAt = clock.now().addDays(1);
        session.userID = QStringLiteral("user-1");
        ASSERT_TRUE(test::runTask(state->cloudSync().installSession(session, state->cloudSync().sessionGeneration())));
    }

    void TearDown() override
    {
        test::endApplication(state, state.get(), clock);
        http::setLoopbackHttpAllowedForTesting(false);
    }

    QList<RecordedRequest> requestsTo(const QString& path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : server.requests()) {
            if (request.path == path)
                found.append(request);
        }
        return found;
    }

    test::TempDir home;
    ManualClock clock{test::secondsAfterEpoch(1'700'000'000)};
    ScriptedHttpServer server;
    test::LoopbackAccountService service{server};
    std::unique_ptr<AppState> state;
};

// The prompt names the signed-in account of the account store: its name, and the masked phone of
// its profile, else the masked e-mail, else nothing.
class WebLoginAccountTest : public test::CloudFixture {};

TEST_F(WebLoginAccountTest, ThePromptNamesTheAccountWithItsMaskedPhoneElseItsEmail)
{
    keychainHolds(session());
    makeStore();
    server.setRoute("GET", QStringLiteral("/v1/auth/web/inspect"),
                    ScriptedReply::json(200, QByteArray(R"({"status":"pending","origin":"https://app.example.com","expiresIn":300})")));
    AppWebLogin::Dependencies d;
    d.endpoint = [this] { return std::optional(endpoint()); };
    d.account = [this] { return AppWebLogin::accountOf(*store); };
    AppWebLogin webLogin(std::move(d));
    struct Case {
        const char* profile;
        std::optional<QString> detail;
    };
    const Case cases[] = {
        {R"({"userID":"user-1","appleBound":false,"phoneMasked":"138****0000","emailMasked":"u***@example.com"})",
         QStringLiteral("138****0000")},
        {R"({"userID":"user-1","appleBound":false,"emailMasked":"u***@example.com"})", QStringLiteral("u***@example.com")},
        {R"({"userID":"user-1","appleBound":false})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        server.setRoute("GET", QStringLiteral("/v1/account/profile"), ScriptedReply::json(200, QByteArray(c.profile)));
        test::runTask(store->loadAccountProfile());
        ASSERT_TRUE(store->accountProfile());
        test::runTask(webLogin.inspectAndShowWebLogin(QString(43, QLatin1Char('f'))));
        const std::optional<WebLoginPrompt> prompt = webLogin.webLoginPrompt();
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->accountDisplayName, store->accountDisplayName());
        EXPECT_EQ(prompt->accountDetail, c.detail);
        EXPECT_FALSE(prompt->errorMessage);
    }
}

TEST_F(AppStateAccountTest, SignOutStopsTheRecordingShowsTheGateAndWithdrawsTheWebLogins)
{
    state->settings().setAutoAnalyze(false);
    state->startRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return !state->isStartingRecording(); }, 10s));
    ASSERT_TRUE(state->recording().isRecording());
    const QString shown = QString(43, QLatin1Char('s'));
    test::runTask(state->webLogin().inspectAndShowWebLogin(shown));
    const QString waiting = QString(43, QLatin1Char('w'));
    state->webLogin().setPendingWebLoginFlow(waiting);
    ASSERT_FALSE(state->needsSignIn());

    state->signOut();
    EXPECT_FALSE(state->recording().isRecording());
    EXPECT_FALSE(state->cloudSync().session());
    EXPECT_TRUE(state->needsSignIn()) << "the sign-in gate is back";
    EXPECT_TRUE(requestsTo(QStringLiteral("/v1/auth/web/cancel")).isEmpty()) << "nothing leaves before the local sign-out";

    ASSERT_TRUE(test::spinUntil([&] { return requestsTo(QStringLiteral("/v1/auth/web/cancel")).size() == 3; }));
    EXPECT_FALSE(state->webLogin().webLoginPrompt());
    EXPECT_FALSE(state->pendingWebLoginFlow());
    const QList<RecordedRequest> cancels = requestsTo(QStringLiteral("/v1/auth/web/cancel"));
    EXPECT_EQ(QJsonDocument::fromJson(cancels[2].body).object(), (QJsonObject{{"all", true}}));
    EXPECT_EQ(cancels[2].header("Authorization"), "Bearer access-before");
    ASSERT_TRUE(test::spinUntil([&] { return state->pendingStops() == 0; }));
    EXPECT_EQ(state->sessions().sessions().size(), 1) << "the recording is saved";
}

// Signing in resumes the hosted channel that a failure paused, and shows the website login that
// arrived while nobody was signed in, once.
TEST_F(AppStateAccountTest, ASignInResumesTheHostedChannelAndTakesTheWaitingWebsiteLogin)
{
    state->signOut();
    ASSERT_TRUE(test::spinUntil([&] { return !requestsTo(QStringLiteral("/v1/auth/web/cancel")).isEmpty(); }));
    state->handleWebLoginURL(QUrl(QStringLiteral("vesk://auth/web-login?flow=") + test::kOpaque));
    ASSERT_EQ(state->pendingWebLoginFlow(), test::kOpaque) << "it waits for a session";
    state->keys().noteAPIFailure(APIFailure::noKey(), APIKeyMode::builtinGateway);
    ASSERT_TRUE(state->keys().sharedAIFailure());
    EXPECT_TRUE(requestsTo(QStringLiteral("/v1/auth/web/inspect")).isEmpty());

    CloudSession session;
    session.accessToken = QStringLiteral("access-after");
    session.refreshToken = service.issue(QStringLiteral("refresh-after"));
    session.expiresAt = clock.now().addDays(1);
    session.userID = QStringLiteral("user-1");
    ASSERT_TRUE(test::runTask(state->cloudSync().installSession(session, state->cloudSync().sessionGeneration())));
    EXPECT_FALSE(state->keys().sharedAIFailure()) << "the hosted channel runs again";
    EXPECT_FALSE(state->pendingWebLoginFlow());
    ASSERT_TRUE(test::spinUntil([&] { return state->webLogin().webLoginPrompt().has_value(); }));
    EXPECT_EQ(state->webLogin().webLoginPrompt()->flow, test::kOpaque);
    EXPECT_FALSE(state->webLogin().webLoginPrompt()->errorMessage);
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/auth/web/inspect")).size(), 1);
}

// The user's first decision on a suggestion asks a user who is not signed in to sign in, once per
// installation; a signed-in user's first decision uses the chance up.
TEST_F(AppStateAccountTest, TheFirstReviewedResultAsksForTheSignInOnce)
{
    QSignalSpy asked(state.get(), &AppState::signInRequested);
    SuggestionDecision decision;
    decision.id = QStringLiteral("d-1");
    decision.actionId = QStringLiteral("card-1");
    decision.actionTitle = QStringLiteral("回复客户邮件");
    decision.decision = DecisionType::skipped;
    decision.timestamp = clock.now();
    state->sessions().recordDecision(decision);
    EXPECT_EQ(asked.count(), 0) << "signed in: nothing to ask";
    EXPECT_EQ(state->preferences().boolValue(FirstExperienceLoginPolicy::promptClaimedKey), true);

    state->preferences().remove(FirstExperienceLoginPolicy::promptClaimedKey);
    state->signOut();
    decision.id = QStringLiteral("d-2");
    decision.decision = DecisionType::completed;
    state->sessions().recordDecision(decision);
    EXPECT_EQ(asked.count(), 0) << "a completion settled from the screens is no review";
    decision.id = QStringLiteral("d-3");
    decision.decision = DecisionType::accepted;
    state->sessions().recordDecision(decision);
    EXPECT_EQ(asked.count(), 1);
    decision.id = QStringLiteral("d-4");
    state->sessions().recordDecision(decision);
    EXPECT_EQ(asked.count(), 1) << "once per installation";
}

} // namespace
} // namespace vesk
