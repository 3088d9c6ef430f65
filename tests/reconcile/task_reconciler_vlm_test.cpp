#include "core/reconcile/task_identity_relation_judge.h"
#include "core/reconcile/task_reconciler.h"
#include "reconcile/reconcile_test_support.h"
#include "support/vlm_test_support.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::u;

// The reconciler's judge as the application installs it: the vision client's identity judge
// behind the adapter, talking to a provider on the loopback server.
class ReconcilerThroughTheVisionClientTest : public test::VLMServerFixture {};

TEST_F(ReconcilerThroughTheVisionClientTest, AJudgedSameUpdatesTheOpenSuggestion)
{
    auto vlm = client();
    auto store = std::make_shared<InMemoryTaskReconciliationPersistence>();
    TaskReconciler reconciler({}, store, TaskReconcilerPolicy::application());
    reconciler.setJudgeModel(vlm->modelIdentifier());
    int calls = 0;
    reconciler.setJudge(TaskIdentityRelationJudge::make(
        [&vlm](QList<TaskIdentityJudge::JudgePair> pairs, std::stop_token) { return vlm->judgeTaskIdentity(std::move(pairs)); },
        8.0,
        [&calls]() -> QCoro::Task<void> {
            ++calls;
            co_return;
        }));
    reply(test::answer(u("{\"results\":[{\"i\":0,\"verdict\":\"same\"}]}")));

    auto draft = test::observation("o1", "季度报告初稿");
    draft.detail = u("补上第三季度数据");
    auto card = test::item("t1", "季度报告终稿");
    card.sourceKey = u("live:S1:w1");
    TaskObservationBatch batch;
    batch.source = test::liveSource("S1", 3);
    batch.observations = {draft};
    const TaskCatalogSnapshot catalog{{card}, {}};

    const auto receipt = test::runTask(reconciler.ingest(batch, catalog, test::t0, true, false, {}));
    ASSERT_EQ(receipt.decisions.size(), 1);
    EXPECT_EQ(receipt.decisions.first().action, TaskReconciliationAction::update);
    EXPECT_EQ(receipt.decisions.first().basis, TaskReconciliationBasis::model);
    EXPECT_EQ(receipt.decisions.first().contentPatch->after.detail, u("补上第三季度数据"));
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(messageContent(0, 0), TaskIdentityJudge::judgeSystemPrompt);
    EXPECT_EQ(messageContent(0, 1), TaskIdentityJudge::judgeUserPrompt({{draft.identityFields(), card.identityFields()}}));
    EXPECT_EQ(reconciler.cachedRelationCount(), 1);

    // The next window asks nothing: the answer is cached under this model's name.
    batch.source = test::liveSource("S1", 4);
    test::runTask(reconciler.ingest(batch, catalog, test::t0, true, false, {}));
    EXPECT_EQ(server.requests().size(), 1);

    // A provider failure is a failed judge: the observation stays apart, unjudged.
    reconciler.clearRelationCache();
    reply(ScriptedReply::text(500, "overloaded"));
    batch.source = test::liveSource("S1", 5);
    const auto failed = test::runTask(reconciler.ingest(batch, catalog, test::t0, true, false, {}));
    EXPECT_EQ(failed.decisions.first().basis, TaskReconciliationBasis::failure);
    EXPECT_EQ(failed.decisions.first().action, TaskReconciliationAction::unsure);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace vesk
