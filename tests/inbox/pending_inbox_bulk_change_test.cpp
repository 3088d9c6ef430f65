// Two bulk changes of the inbox that overlap: one waits on the model between its snapshot and its
// commit, the other runs in between. The later commit must not take the other's batch for its own.

#include "core/base/log.h"
#include "core/gateway/model_gateway_session.h"
#include "core/inbox/pending_inbox_persistence.h"
#include "core/inbox/task_cross_session_inbox.h"
#include "core/inbox/task_cross_session_merge.h"
#include "core/vision/vlm_client.h"
#include "inbox/inbox_fixtures.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

using test::inboxItem;
using test::u;
using Items = QList<PendingActionsSnapshotItem>;
using P = PendingInboxPersistence;

using test::inboxT0;
const QString chatPath = QStringLiteral("/compatible-mode/v1/chat/completions");
const QString receiptKey = QStringLiteral("receipt:final-1");

// The reconciler's ingest as far as this test needs it: every observation is judged against every
// catalog item by the model, through the vision client; an observation the model calls the same
// as an item is absorbed, the others are added.
QCoro::Task<TaskReconciliationReceipt> judgeAndDecide(VLMClient* client, TaskObservationBatch batch, TaskCatalogSnapshot catalog)
{
    QList<TaskIdentityJudge::JudgePair> pairs;
    for (const auto& observation : batch.observations) {
        for (const auto& item : catalog.items)
            pairs.append({observation.identityFields(), item.identityFields()});
    }
    const QList<TaskIdentityVerdict> verdicts = co_await client->judgeTaskIdentity(pairs);
    TaskReconciliationReceipt receipt;
    receipt.receiptKey = receiptKey;
    receipt.sourceKey = batch.sourceKey();
    receipt.createdAt = inboxT0;
    qsizetype index = 0;
    for (const auto& observation : batch.observations) {
        TaskReconciliationDecision decision;
        decision.observationID = observation.id;
        decision.sourceRef = batch.sourceKey();
        decision.action = TaskReconciliationAction::add;
        for (const auto& item : catalog.items) {
            if (verdicts.value(index++) == TaskIdentityVerdict::same) {
                decision.action = TaskReconciliationAction::none;
                decision.targetID = item.id;
            }
        }
        receipt.decisions.append(decision);
    }
    co_return receipt;
}

class PendingInboxBulkChangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ModelGatewaySession::setShared(session);
        ASSERT_TRUE(server.listen());
        client = std::make_unique<VLMClient>(u("sk-test"), u("qwen3-vl-plus"), false, server.url(chatPath));
    }
    void TearDown() override
    {
        client.reset();
        ModelGatewaySession::setShared(nullptr);
    }

    static ScriptedReply judgeAnswer(const char* results)
    {
        const QJsonObject body{
            {u("choices"), QJsonArray{QJsonObject{{u("message"), QJsonObject{{u("role"), u("assistant")},
                                                                             {u("content"), u(results)}}}}}}};
        return ScriptedReply::json(200, body);
    }

    static TaskCatalogItem catalogItem(const PendingActionsSnapshotItem& item)
    {
        TaskCatalogItem out;
        out.id = item.id;
        out.title = item.title;
        out.status = item.status;
        return out;
    }

    std::shared_ptr<ModelGatewaySession> session = std::make_shared<ModelGatewaySession>(ModelGatewaySession::Setup{});
    ScriptedHttpServer server;
    std::unique_ptr<VLMClient> client;
    test::TempDir dir;
    P store{dir.filePath(P::fileName)};
};

TEST_F(PendingInboxBulkChangeTest, ABulkChangeThatRanWhileTheModelWasAskedKeepsItsBatch)
{
    const Items carried = {inboxItem("a", "整理周报"), inboxItem("b", "回复张三")};
    const Items fresh = {inboxItem("f", "准备季度汇报材料")};
    store.save(carried);

    // The user settles "b" through the plan while the model's answer is held back.
    Items resolved = carried;
    resolved[1] = resolved[1].withStatus(u("done"));
    server.setRoute("POST", chatPath, [this, resolved](const RecordedRequest&) {
        const auto manual = store.takeSnapshot(*store.load(), {}, inboxT0, P::manualKind);
        store.finish(resolved, {}, {}, manual);
        return judgeAnswer(R"({"results":[{"i":0,"verdict":"different"},{"i":1,"verdict":"different"}]})");
    });

    // The end-of-session reconciliation takes its snapshot before it runs, and asks the model.
    const P::BatchToken reconciliation = store.takeSnapshot(carried, {}, inboxT0, P::finalKind, receiptKey);
    TaskCatalogSnapshot catalog;
    catalog.items = {catalogItem(carried[0]), catalogItem(carried[1])};
    TaskObservationSource source;
    source.kind = TaskObservationSource::Kind::final;
    source.sessionID = u("S1");
    VLMClient* model = client.get();
    const TaskCrossSessionMerge::Ingest ingest = [model](TaskObservationBatch batch, TaskCatalogSnapshot snapshot, QDateTime,
                                                         bool, bool, QStringList) {
        return judgeAndDecide(model, std::move(batch), std::move(snapshot));
    };
    const TaskCrossSessionMergeOutcome outcome = test::runTask(
        TaskCrossSessionMerge::merge(carried, fresh, source, catalog, ingest, std::nullopt, false, false, inboxT0));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(QString::fromUtf8(server.requests().front().body).contains(u("准备季度汇报材料")));
    ASSERT_TRUE(outcome.receipt);
    ASSERT_EQ(outcome.actions.size(), 3);
    EXPECT_EQ(outcome.actions[2].id, u("f"));

    // Its commit is refused: the prepared batch is gone, and nothing of the other change is lost
    // or relabelled.
    {
        LogCapture log;
        EXPECT_THROW(store.finish(outcome.actions, {}, {}, reconciliation), PendingBatchMismatchError);
        EXPECT_TRUE(log.contains(u("[PendingInbox][WARN] finish:")));
    }
    EXPECT_EQ(store.load(), resolved);
    ASSERT_TRUE(store.latestBatch());
    EXPECT_EQ(store.latestBatch()->kind, P::manualKind);
    EXPECT_EQ(store.latestBatch()->before.actions, carried);
    EXPECT_FALSE(store.hasUndoSnapshot(receiptKey, P::finalKind));

    // The caller applies the receipt again on the inbox as it is now, without asking the model
    // again, and commits a batch of its own: both changes stand and its undo is its own.
    const Items current = *store.load();
    const Items after = TaskCrossSessionInbox::apply(current, fresh, *outcome.receipt, std::nullopt, inboxT0);
    const P::BatchToken retry = store.takeSnapshot(current, {}, inboxT0, P::finalKind, receiptKey);
    store.finish(after, {}, {}, retry);
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[1].status, u("done"));
    EXPECT_EQ(after[2].id, u("f"));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(store.undoFinal(receiptKey, after, {u("f")}), resolved);
}

// Two bulk changes that are both still open: whichever commits second finds the other's batch and
// fails; the first one's token still commits.
TEST_F(PendingInboxBulkChangeTest, TheLaterSnapshotOwnsThePreparedSlot)
{
    const Items inbox = {inboxItem("a", "整理周报")};
    const auto backfill = store.takeSnapshot(inbox, u("suggestion-dedup-staleness-v1"), inboxT0, P::backfillKind);
    const auto completion = store.takeSnapshot(inbox, {}, inboxT0, P::completionKind);
    EXPECT_THROW(store.finish({}, {}, {}, backfill), PendingBatchMismatchError);
    EXPECT_EQ(store.pendingBatch()->kind, P::completionKind);
    EXPECT_TRUE(store.needsAutomaticBackfill(u("suggestion-dedup-staleness-v1"))); // not committed under its version
    store.finish({inboxItem("a", "整理周报", "done")}, {}, {}, completion);
    EXPECT_EQ(store.latestBatch()->kind, P::completionKind);
    EXPECT_TRUE(store.needsAutomaticBackfill(u("suggestion-dedup-staleness-v1")));
}

} // namespace
} // namespace vesk
