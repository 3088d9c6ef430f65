#include "cloud_fixture.h"

#include "core/base/cancellation.h"
#include "core/gateway/account_service_error.h"

#include <QRegularExpression>

#include <condition_variable>
#include <mutex>

namespace vesk::test {
namespace {

using Case = CloudSyncStore::Status::Case;

class CloudStoreTest : public CloudFixture {};

// A keychain whose writes wait until the test lets them through: a call asked for on the main
// thread is then known to be pending on the worker.
class HeldSecretStore final : public SecretStore {
public:
    explicit HeldSecretStore(SecretStore& inner)
        : inner_(inner)
    {
    }
    SecretLookup read(const QString& service, const QString& account) override { return inner_.read(service, account); }
    bool write(const QString& service, const QString& account, const QByteArray& value, QString* error) override
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
        --waiting_;
        return inner_.write(service, account, value, error);
    }
    bool remove(const QString& service, const QString& account, QString* error) override
    {
        return inner_.remove(service, account, error);
    }
    void hold()
    {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    void waitForWriter()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_ > 0; });
    }

private:
    SecretStore& inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    int waiting_ = 0;
};

TEST(CloudEndpointTest, OnlyAnHttpsTextIsAnAccountService)
{
    struct Row {
        std::optional<QString> text;
        bool smoke;
        std::optional<QString> expected;
    };
    const Row rows[] = {
        {QStringLiteral("https://api.vesk.test/"), false, QStringLiteral("https://api.vesk.test/")},
        {QStringLiteral("https://api.vesk.test/ \n"), false, QStringLiteral("https://api.vesk.test/")},
        {QStringLiteral("http://api.vesk.test/"), false, std::nullopt},
        {QStringLiteral(" https://api.vesk.test/"), false, std::nullopt},
        {std::nullopt, false, std::nullopt},
        {QStringLiteral("https://api.vesk.test/"), true, std::nullopt},
    };
    for (const Row& row : rows) {
        const auto url = CloudSyncStore::endpointFrom(row.text, row.smoke);
        EXPECT_EQ(url ? std::optional(url->toString()) : std::nullopt, row.expected) << row.text.value_or("none").toStdString();
    }
    // Plain http only to this machine, and only while the loopback switch is on.
    const QString loopback = QStringLiteral("http://127.0.0.1:8080/");
    EXPECT_FALSE(CloudSyncStore::endpointFrom(loopback, false));
    http::setLoopbackHttpAllowedForTesting(true);
    EXPECT_TRUE(CloudSyncStore::endpointFrom(loopback, false));
    EXPECT_FALSE(CloudSyncStore::endpointFrom(QStringLiteral("http://api.vesk.test/"), false));
    EXPECT_FALSE(CloudSyncStore::endpointFrom(loopback, true));
    http::setLoopbackHttpAllowedForTesting(false);
}

TEST_F(CloudStoreTest, LaunchRestoresTheSessionHandsItToTheGatewayAndKeepsOneDeviceID)
{
    const CloudSession s = session();
    secrets.write(CloudSyncStore::service, CloudSyncStore::sessionAccount, s.toJson());
    preferences->setBool(CloudSyncStore::syncEnabledKeyPrefix + s.userID, true);

    makeStore();
    EXPECT_EQ(store->session(), s);
    EXPECT_EQ(store->status(), CloudSyncStore::Status::signedIn(QStringLiteral("user-1@example.com")));
    EXPECT_TRUE(store->syncEnabled());
    store->waitForWorker();
    EXPECT_TRUE(gateway->hasAccount());
    const QString deviceID = store->deviceID();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(deviceID)
                    .hasMatch());
    EXPECT_EQ(preferences->stringValue(CloudSyncStore::deviceIDKey), deviceID);

    store->signOut();
    makeStore();
    EXPECT_EQ(store->deviceID(), deviceID);
    EXPECT_FALSE(store->session());
}

TEST_F(CloudStoreTest, AnUndecodableItemStartsSignedOutAndStaysInTheKeychain)
{
    secrets.write(CloudSyncStore::service, CloudSyncStore::sessionAccount,
                  QByteArray(R"({"accessToken":"a","refreshToken":"r","expiresAt":"2025-01-06T10:00:00Z"})"));
    gateway->setAccount(QStringLiteral("old"), QStringLiteral("old-refresh"), clock.now().addSecs(3600), std::nullopt, false);

    makeStore();
    EXPECT_EQ(store->status(), CloudSyncStore::Status::signedOut());
    EXPECT_FALSE(store->session());
    store->waitForWorker();
    EXPECT_FALSE(gateway->hasAccount());
    EXPECT_TRUE(secrets.read(CloudSyncStore::service, CloudSyncStore::sessionAccount).found());
}

TEST_F(CloudStoreTest, WithoutAnAccountServiceNothingIsRestored)
{
    secrets.write(CloudSyncStore::service, CloudSyncStore::sessionAccount, session().toJson());
    auto d = dependencies();
    d.endpoint = std::nullopt;
    makeStore(std::move(d));
    EXPECT_EQ(store->status(), CloudSyncStore::Status::unavailable());
    EXPECT_FALSE(store->isConfigured());
    EXPECT_FALSE(store->session());
    store->signOut();
    EXPECT_EQ(store->status(), CloudSyncStore::Status::unavailable());
}

TEST_F(CloudStoreTest, InstallingTheSameUserKeepsTheGatewayScopeAnotherUserMovesIt)
{
    makeStore();
    install(session(QStringLiteral("user-1"), QStringLiteral("refresh-1")));
    const qint64 scope = gateway->requestScope();
    install(session(QStringLiteral("user-1"), QStringLiteral("refresh-2")));
    EXPECT_EQ(gateway->requestScope(), scope);
    install(session(QStringLiteral("user-2"), QStringLiteral("refresh-3")));
    EXPECT_GT(gateway->requestScope(), scope);
    EXPECT_EQ(store->session()->userID, QStringLiteral("user-2"));
    EXPECT_EQ(keychainSession()->refreshToken, QStringLiteral("refresh-3"));
}

TEST_F(CloudStoreTest, AStaleGenerationInstallsNothing)
{
    makeStore();
    const qint64 generation = store->sessionGeneration();
    store->signOut();
    EXPECT_FALSE(runTask(store->installSession(session(), generation)));
    EXPECT_FALSE(store->session());
    store->waitForWorker();
    EXPECT_FALSE(keychainSession());
}

TEST_F(CloudStoreTest, SignOutDuringTheKeychainWriteEndsSignedOutWithNoItem)
{
    HeldSecretStore held(secrets);
    auto d = dependencies();
    d.secrets = &held;
    makeStore(std::move(d));
    store->waitForWorker();

    held.hold();
    auto outcome = std::make_shared<std::optional<bool>>();
    auto failed = std::make_shared<bool>(false);
    startDetached(
        [](CloudSyncStore* s, CloudSession session, std::shared_ptr<std::optional<bool>> out,
           std::shared_ptr<bool> threw) -> QCoro::Task<void> {
            try {
                *out = co_await s->installSession(session, s->sessionGeneration());
            } catch (...) {
                *threw = true;
            }
        }(store.get(), session(), outcome, failed),
        QStringLiteral("test"));
    held.waitForWriter();
    store->signOut();
    held.release();
    ASSERT_TRUE(spinUntil([&] { return outcome->has_value() || *failed; }));

    EXPECT_NE(*outcome, std::optional<bool>(true));
    EXPECT_FALSE(store->session());
    EXPECT_EQ(store->status(), CloudSyncStore::Status::signedOut());
    store->waitForWorker();
    EXPECT_FALSE(keychainSession()) << "the delete must follow the earlier write";
    EXPECT_FALSE(gateway->hasAccount());
}

TEST_F(CloudStoreTest, SignOutResetsTheAccountAndKeepsTheOptInForTheNextSignIn)
{
    makeKnowledge(3);
    secrets.write(CloudSyncStore::legacyService, CloudSyncStore::legacyAccount, QByteArray("legacy"));
    makeStore();
    install(session());
    store->setSyncEnabled(true);
    const QString device = store->deviceID();
    const qint64 generation = store->sessionGeneration();

    store->signOut();
    EXPECT_EQ(store->sessionGeneration(), generation + 1);
    EXPECT_EQ(store->status(), CloudSyncStore::Status::signedOut());
    EXPECT_FALSE(store->session());
    EXPECT_EQ(store->pendingCount(), 3);
    EXPECT_EQ(store->syncedObservationCount(), 0);
    EXPECT_FALSE(store->lastSyncAt());
    EXPECT_EQ(store->deviceID(), device);
    store->waitForWorker();
    EXPECT_FALSE(keychainSession());
    EXPECT_FALSE(secrets.read(CloudSyncStore::legacyService, CloudSyncStore::legacyAccount).found());

    store->signOut();
    EXPECT_EQ(store->sessionGeneration(), generation + 2);
    EXPECT_EQ(store->status(), CloudSyncStore::Status::signedOut());

    install(session());
    EXPECT_TRUE(store->syncEnabled());
    install(session(QStringLiteral("user-2"), QStringLiteral("refresh-9")));
    EXPECT_FALSE(store->syncEnabled());
}

TEST_F(CloudStoreTest, AnIsolatedBuildRestoresNothingAndLeavesTheLegacyItem)
{
    auto d = dependencies();
    d.isolatedTestBundle = true;
    d.bundleIdentifier = QStringLiteral("com.tandrel.vesk.tests");
    secrets.write(QStringLiteral("com.tandrel.vesk.tests.cloud"), CloudSyncStore::sessionAccount, session().toJson());
    secrets.write(CloudSyncStore::legacyService, CloudSyncStore::legacyAccount, QByteArray("legacy"));
    makeStore(std::move(d));
    EXPECT_FALSE(store->session());
    EXPECT_EQ(store->sessionService(), QStringLiteral("com.tandrel.vesk.tests.cloud"));
    store->signOut();
    store->waitForWorker();
    EXPECT_FALSE(secrets.read(QStringLiteral("com.tandrel.vesk.tests.cloud"), CloudSyncStore::sessionAccount).found());
    EXPECT_TRUE(secrets.read(CloudSyncStore::legacyService, CloudSyncStore::legacyAccount).found());
}

TEST_F(CloudStoreTest, AProfileThatArrivesAfterSignOutIsDropped)
{
    makeStore();
    install(session());
    runTask(store->loadAccountProfile());
    ASSERT_TRUE(store->accountProfile());
    EXPECT_EQ(store->accountProfile()->userID, QStringLiteral("user-1"));

    auto gate = std::make_shared<ReplyGate>();
    server.setRoute("GET", QStringLiteral("/v1/account/profile"),
                    ScriptedReply::json(200, QByteArray(R"({"userID":"user-1","appleBound":true})")).heldBy(gate));
    bool done = false;
    startDetached(
        [](CloudSyncStore* s, bool* finished) -> QCoro::Task<void> {
            co_await s->loadAccountProfile();
            *finished = true;
        }(store.get(), &done),
        QStringLiteral("test"));
    ASSERT_TRUE(spinUntil([&] { return requestsTo(QStringLiteral("/v1/account/profile")).size() == 2; }));
    store->signOut();
    gate->open();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_FALSE(store->accountProfile());
}

// The gateway renews the pair by itself (a model request), spending the refresh token the session
// item still holds. The sync's renewal and the next launch must carry on with the renewed pair.
TEST_F(CloudStoreTest, AGatewayRefreshIsFollowedBySyncAndRestart)
{
    const CloudSession s = session(QStringLiteral("user-1"), QStringLiteral("refresh-1"), clock.now().addSecs(30));
    secrets.write(CloudSyncStore::service, CloudSyncStore::sessionAccount, s.toJson());
    service.issue(s.refreshToken);
    preferences->setBool(CloudSyncStore::syncEnabledKeyPrefix + s.userID, true);
    makeStore();
    store->waitForWorker();

    EXPECT_EQ(runTask(gateway->token(endpoint(), false)), QStringLiteral("access-r1"));
    ASSERT_EQ(service.refreshes, 1);

    runTask(store->syncNow());
    EXPECT_EQ(store->status(), CloudSyncStore::Status::signedIn(QStringLiteral("user-1@example.com")));
    EXPECT_EQ(service.refreshes, 1) << "one exchange for both";
    EXPECT_EQ(store->session()->refreshToken, QStringLiteral("refresh-r1"));
    store->waitForWorker();
    EXPECT_EQ(keychainSession()->refreshToken, QStringLiteral("refresh-r1"));
    EXPECT_EQ(keychainSession()->expiresAt, clock.now().addSecs(3600));

    // The next launch: a new gateway session and store over the same keychain.
    preferences->setBool(CloudSyncStore::syncEnabledKeyPrefix + s.userID, false);
    store.reset();
    makeGateway();
    makeStore();
    store->waitForWorker();
    clock.advance(std::chrono::hours(2));
    EXPECT_EQ(runTask(gateway->token(endpoint(), false)), QStringLiteral("access-r2"));
}

TEST_F(CloudStoreTest, ALaunchAfterAGatewayRefreshTakesTheRenewedPair)
{
    const CloudSession s = session(QStringLiteral("user-1"), QStringLiteral("refresh-1"), clock.now().addSecs(30));
    secrets.write(CloudSyncStore::service, CloudSyncStore::sessionAccount, s.toJson());
    service.issue(s.refreshToken);
    makeStore();
    store->waitForWorker();
    runTask(gateway->token(endpoint(), false));

    store.reset();
    makeGateway();
    makeStore();
    store->waitForWorker();
    EXPECT_EQ(store->session()->refreshToken, QStringLiteral("refresh-r1"));
    EXPECT_EQ(keychainSession()->refreshToken, QStringLiteral("refresh-r1"));
    clock.advance(std::chrono::hours(2));
    EXPECT_EQ(runTask(gateway->token(endpoint(), false)), QStringLiteral("access-r2"));
}

} // namespace
} // namespace vesk::test
