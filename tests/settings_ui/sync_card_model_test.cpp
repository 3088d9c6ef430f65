// The privacy page's sign-in sync card over a real account store and the loopback account
// service: the switch uploads when turned on, stops after the batch in flight when turned off and
// says so, and a failed sync shows its reason on the card.

#include "cloud/cloud_fixture.h"
#include "ui/settings/sync_card_model.h"

#include <QSignalSpy>

namespace vesk::test {
namespace {

const QString kObservations = QStringLiteral("/v1/sync/software_capability_observations");

class SyncCardModelTest : public CloudFixture {
protected:
    void SetUp() override
    {
        CloudFixture::SetUp();
        makeKnowledge(150); // two batches
        makeStore();
        card = std::make_unique<SyncCardModel>(*store, SyncCardModel::Actions{[this] { store->signOut(); }, {}});
    }
    void TearDown() override
    {
        card.reset();
        CloudFixture::TearDown();
    }
    void signIn()
    {
        install(session(QStringLiteral("user-1"), QStringLiteral("refresh-1"), clock.now().addSecs(3600)));
        server.clearRequests();
    }

    std::unique_ptr<SyncCardModel> card;
};

TEST_F(SyncCardModelTest, TheSwitchUploadsWhenTurnedOnAndOnlyWithASession)
{
    EXPECT_TRUE(card->isConfigured());
    EXPECT_FALSE(card->signedIn());
    card->setSyncEnabled(true);
    EXPECT_FALSE(store->syncEnabled()) << "the switch is off without a session";
    EXPECT_EQ(card->accountText(), QStringLiteral("未登录"));
    EXPECT_TRUE(card->accountTextIsKey());

    signIn();
    EXPECT_TRUE(card->signedIn());
    EXPECT_EQ(card->pendingCount(), 150);
    EXPECT_TRUE(card->lastSyncText().isEmpty());
    QSignalSpy changes(card.get(), &SyncCardModel::changed);
    card->setSyncEnabled(true);
    EXPECT_TRUE(card->syncEnabled());
    EXPECT_GE(changes.count(), 1);
    clock.advance(CloudSyncStore::syncDelay);
    ASSERT_TRUE(spinUntil([&] { return !store->hasScheduledSync(); }));
    EXPECT_EQ(requestsTo(kObservations).size(), 2);
    EXPECT_EQ(card->pendingCount(), 0);
    EXPECT_FALSE(card->lastSyncText().isEmpty());
    EXPECT_EQ(card->accountText(), QStringLiteral("user-1@example.com"));
    EXPECT_FALSE(card->accountTextIsKey());
    EXPECT_TRUE(card->stopNotice().isEmpty());
}

TEST_F(SyncCardModelTest, TurningItOffStopsAfterTheBatchInFlightAndSaysSo)
{
    signIn();
    auto gate = std::make_shared<ReplyGate>();
    server.setRoute("POST", kObservations, ScriptedReply::json(200, QByteArray("{}")).heldBy(gate));
    card->setSyncEnabled(true);
    clock.advance(CloudSyncStore::syncDelay);
    ASSERT_TRUE(spinUntil([&] { return requestsTo(kObservations).size() == 1; }));
    EXPECT_TRUE(card->isSyncing());
    EXPECT_EQ(card->accountText(), QStringLiteral("正在同步"));

    card->setSyncEnabled(false);
    EXPECT_EQ(card->stopNotice(), QStringLiteral("同步已关闭：正在上传的这一批完成后停止，之后不再上传。"));
    gate->open();
    ASSERT_TRUE(spinUntil([&] { return !store->hasScheduledSync(); }));
    EXPECT_EQ(requestsTo(kObservations).size(), 1) << "no batch after the one in flight";
    EXPECT_FALSE(card->isSyncing());
    EXPECT_FALSE(card->syncEnabled());
    EXPECT_EQ(card->accountText(), QStringLiteral("user-1@example.com"));
}

TEST_F(SyncCardModelTest, AFailedSyncShowsItsReasonOnTheCard)
{
    signIn();
    server.setRoute("POST", kObservations, ScriptedReply::json(500, QByteArray(R"({"error":"internal"})")));
    card->setSyncEnabled(true);
    clock.advance(CloudSyncStore::syncDelay);
    ASSERT_TRUE(spinUntil([&] { return !store->hasScheduledSync(); }));
    EXPECT_TRUE(card->failureMessage().startsWith(QStringLiteral("同步失败："))) << card->failureMessage().toStdString();
    EXPECT_EQ(card->accountText(), card->failureMessage());
    EXPECT_FALSE(card->accountTextIsKey());
    EXPECT_EQ(card->pendingCount(), 150);

    // Signed out, the card offers the sign-in again.
    card->signOut();
    EXPECT_FALSE(card->signedIn());
    EXPECT_EQ(card->accountText(), QStringLiteral("未登录"));
}

} // namespace
} // namespace vesk::test
