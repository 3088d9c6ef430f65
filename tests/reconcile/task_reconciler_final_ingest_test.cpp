#include "reconcile/ingest_fixture.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::u;
using Action = TaskReconciliationAction;
using Basis = TaskReconciliationBasis;

// The final synthesis of a recording restates the session's live cards, which the batch carries.
class FinalIngestTest : public test::IngestFixture {
protected:
    // Each batch covers more frames, so that none is taken for a repeat of the one before.
    TaskObservationBatch finalBatch(QList<TaskObservation> observations)
    {
        auto source = test::finalSource("S1");
        source.frameRange = std::pair<qint64, qint64>(0, 40 + batches++);
        auto b = batch(std::move(observations), source);
        b.carriedObservationIDs = {u("L1"), u("L2"), u("missing")};
        return b;
    }
    static TaskCatalogItem liveCard(const char* id, const char* title)
    {
        auto i = test::item(id, title);
        i.sourceKey = u("live:S1:w2");
        return i;
    }
    // Shares no title token with either card: only the judge can tie it to one.
    TaskReconciliationReceipt ingestUnmatched(bool narrow = false)
    {
        return ingest(finalBatch({test::observation("f1", "准备周会材料")}), catalog({first, second}, {group}), narrow);
    }

    int batches = 0;
    TaskCatalogItem first = liveCard("L1", "周会纪要整理");
    TaskCatalogItem second = [] {
        auto i = liveCard("L2", "发布说明");
        i.groupID = u("g1");
        return i;
    }();
    TaskGroupRecord group{u("g1"), u("发布"), {u("L2")}, TaskGroupRecord::Source::model, test::t0, test::t0};
};

TEST_F(FinalIngestTest, ExactRestatementsUpdateTheirLiveCard)
{
    auto byID = test::observation("L1", "周会纪要整理");
    byID.detail = u("附上行动项");
    auto byTitle = test::observation("f2", "发布 说明");
    auto card = first;
    const auto receipt = ingest(finalBatch({byID, byTitle}), catalog({card, second}));
    const auto update = decisionOf(receipt, "L1");
    EXPECT_EQ(update.action, Action::update);
    EXPECT_EQ(update.basis, Basis::local);
    EXPECT_EQ(update.carriedLiveID, u("L1"));
    const auto repeat = decisionOf(receipt, "f2");
    EXPECT_EQ(repeat.action, Action::none);
    EXPECT_EQ(repeat.targetID, u("L2"));
    EXPECT_EQ(repeat.carriedLiveID, u("L2"));
    EXPECT_EQ(repeat.reason, u("纯改写/重复观察：没有新增信息，不刷新活动时间"));
    EXPECT_TRUE(receipt.retainedObservationIDs().isEmpty());
}

TEST_F(FinalIngestTest, AHandledCardOnlyRecordsTheSource)
{
    auto adopted = liveCard("L1", "周会纪要整理");
    adopted.status = u("adopted");
    const auto d = decisionOf(ingest(finalBatch({test::observation("f1", "周会纪要 整理")}), catalog({adopted})), "f1");
    EXPECT_EQ(d.action, Action::none);
    EXPECT_EQ(d.targetID, u("L1"));
    EXPECT_EQ(d.carriedLiveID, u("L1"));
    EXPECT_EQ(d.reason, u("已处理目标「周会纪要整理」：最终综合重述同一项，只记录来源，不新增、不通知"));
}

TEST_F(FinalIngestTest, WithoutAJudgeALooseRestatementIsASuspectedDuplicate)
{
    const auto receipt = ingest(finalBatch({test::observation("f1", "周会纪要初稿")}), catalog({first, second}));
    const auto d = decisionOf(receipt, "f1");
    EXPECT_EQ(d.action, Action::unsure);
    EXPECT_EQ(d.basis, Basis::local);
    EXPECT_EQ(d.targetID, u("L1"));
    EXPECT_EQ(d.carriedLiveID, u("L1"));
    EXPECT_EQ(d.reason, u("没有关系判定器：最终综合重述与「周会纪要整理」依据不足，保留实时卡片并记疑似重复，不追加重复卡、不通知"));
    ASSERT_EQ(receipt.suspectedRelations.size(), 1);
    EXPECT_EQ(receipt.suspectedRelations.first(),
              SuspectedRelation(u("f1"), u("L1"), u("周会纪要整理"), d.reason, now, u("final:S1:f0-40"), u("L1")));
}

TEST_F(FinalIngestTest, TheJudgeSettlesWhichLiveCardIsRestated)
{
    installJudge();

    // Every live candidate different: the tie to the first card is dropped.
    const auto apart = decisionOf(ingestUnmatched(), "f1");
    ASSERT_EQ(scripted.calls.size(), 1);
    EXPECT_EQ(scripted.calls.first().size(), 2);
    EXPECT_EQ(apart.action, Action::add);
    EXPECT_EQ(apart.basis, Basis::model);
    EXPECT_EQ(apart.reason, u("判定器判为不同：作为独立新增"));
    EXPECT_EQ(apart.carriedLiveID, std::nullopt);

    // Related to the second card: a confirmed restatement inside that card's group.
    reconciler->clearRelationCache();
    scripted.answer("L2", TaskRelation::related);
    const auto related = decisionOf(ingestUnmatched(true), "f1");
    EXPECT_EQ(related.action, Action::related);
    EXPECT_EQ(related.targetID, u("L2"));
    EXPECT_EQ(related.groupID, u("g1"));
    EXPECT_EQ(related.relatedCandidateIDs, QStringList{u("L2")});
    EXPECT_EQ(related.carriedLiveID, u("L2"));
    EXPECT_EQ(related.reason, u("最终综合重述「发布说明」：同一工作主题，保留实时卡片，不追加重复卡，不改正文/状态/日程"));

    // The same as the second card, inside the approved narrow scope: the second card is the target.
    reconciler->clearRelationCache();
    scripted.answer("L2", TaskRelation::same);
    const auto same = decisionOf(ingest(finalBatch({test::observation("f1", "准备周会材料")}), catalog({first, second}), true), "f1");
    EXPECT_EQ(same.action, Action::none);
    EXPECT_EQ(same.reason, u("纯改写/重复观察：没有新增信息，不刷新活动时间"));
    EXPECT_EQ(same.targetID, u("L2"));
    EXPECT_EQ(same.carriedLiveID, u("L2"));
}

// A final restatement of a task the user accepted earlier (another recording's card, not a live
// card of this one) stays with that task, also when the judge would tell it apart from every live
// card: it is not added anew.
TEST_F(FinalIngestTest, ARestatedDecidedTaskIsNotAddedAnewBesideTheLiveCards)
{
    installJudge();
    auto accepted = test::item("A1", "准备周会材料", "done", TaskCatalogProvenance::handledInbox);
    accepted.sourceKey = u("final:S0:f0-9");
    const auto receipt = ingest(finalBatch({test::observation("f1", "准备周会材料")}), catalog({first, second, accepted}));
    const auto d = decisionOf(receipt, "f1");
    EXPECT_EQ(d.action, Action::none);
    EXPECT_EQ(d.targetID, u("A1"));
    EXPECT_TRUE(receipt.retainedObservationIDs().isEmpty());
    EXPECT_TRUE(scripted.calls.isEmpty()) << "asked the judge about a settled restatement";
}

TEST_F(FinalIngestTest, AnUnconfirmedLiveCardStaysWithOneSuspect)
{
    installJudge();
    scripted.answer("L1", TaskRelation::unsure);
    const auto unsure = ingestUnmatched();
    const auto d = decisionOf(unsure, "f1");
    EXPECT_EQ(d.action, Action::unsure);
    EXPECT_EQ(d.basis, Basis::model);
    EXPECT_EQ(d.carriedLiveID, u("L1"));
    EXPECT_EQ(d.reason, u("最终综合重述与「周会纪要整理」依据不足：保留实时卡片并记疑似重复，不追加重复卡、不通知"));
    ASSERT_EQ(unsure.suspectedRelations.size(), 1);
    EXPECT_EQ(unsure.suspectedRelations.first().carriedLiveID, u("L1"));

    // A failed judge: the failure suspects are kept with their own reasons, none is added twice.
    scripted.fails = true;
    reconciler->clearRelationCache(); // the answer "different" for L2 would be taken from it
    const auto failed = ingest(finalBatch({test::observation("f1", "准备周会材料")}), catalog({first, second}, {group}), true);
    const auto f = decisionOf(failed, "f1");
    EXPECT_EQ(f.action, Action::unsure);
    EXPECT_EQ(f.basis, Basis::failure);
    EXPECT_EQ(f.reason, u("最终综合重述与「周会纪要整理」的关系判定失败：保留实时卡片并记疑似重复，不追加重复卡、不通知"));
    ASSERT_EQ(failed.suspectedRelations.size(), 2);
    EXPECT_EQ(failed.suspectedRelations[0].reason, u("最终综合重述与「周会纪要整理」的关系判定失败：保留实时卡片并记疑似重复"));
    EXPECT_EQ(failed.suspectedRelations[0].carriedLiveID, u("L1"));
    EXPECT_EQ(failed.suspectedRelations[1].reason, u("关系判定失败：与「发布说明」的依据不足"));
    EXPECT_EQ(failed.suspectedRelations[1].carriedLiveID, std::nullopt);
}

} // namespace
} // namespace vesk
