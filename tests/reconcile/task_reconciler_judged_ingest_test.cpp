#include "core/reconcile/task_identity_relation_judge.h"
#include "reconcile/ingest_fixture.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::u;
using Action = TaskReconciliationAction;
using Basis = TaskReconciliationBasis;
using namespace std::chrono_literals;

// One open observation and one open suggestion of the same live session whose titles the local
// rules cannot settle: one question for the judge.
class JudgedIngestTest : public test::IngestFixture {
protected:
    void SetUp() override
    {
        draft = test::observation("o1", "季度报告初稿");
        draft.detail = u("补上第三季度数据");
        card = sessionCard("t1", "季度报告终稿");
        installJudge();
    }
    TaskReconciliationReceipt ingestDraft(bool narrow, bool full = false)
    {
        return ingest(batch({draft}), catalog({card}), narrow, full);
    }

    TaskObservation draft;
    TaskCatalogItem card;
};

TEST_F(JudgedIngestTest, SameMergesOnlyInsideTheApprovedScope)
{
    scripted.answer("t1", TaskRelation::same);
    const auto refused = ingestDraft(false);
    ASSERT_EQ(scripted.calls.size(), 1);
    ASSERT_EQ(scripted.calls.first().size(), 1);
    EXPECT_EQ(scripted.calls.first().first().candidate, card);
    const auto d = decisionOf(refused, "o1");
    EXPECT_EQ(d.action, Action::unsure);
    EXPECT_EQ(d.basis, Basis::model);
    EXPECT_EQ(d.targetID, u("t1"));
    EXPECT_EQ(d.reason, u("模型判为同一项，但 30 对窄条件放行报告无效/缺失：保留独立建议并记疑似重复，不合并、不通知"));
    ASSERT_EQ(refused.suspectedRelations.size(), 1);
    EXPECT_EQ(refused.suspectedRelations.first(),
              SuspectedRelation(u("o1"), u("t1"), u("季度报告终稿"), d.reason, now, u("live:S1:w3"), std::nullopt));

    // Approved (another window, so a new receipt): the same answer, now from the cache, updates the card.
    const auto merged = ingest(batch({draft}, test::liveSource("S1", 4)), catalog({card}), true);
    EXPECT_EQ(scripted.calls.size(), 1);
    const auto update = decisionOf(merged, "o1");
    EXPECT_EQ(update.action, Action::update);
    EXPECT_EQ(update.basis, Basis::model);
    EXPECT_EQ(update.contentPatch->after.detail, u("补上第三季度数据"));
    EXPECT_TRUE(merged.suspectedRelations.isEmpty());
}

TEST_F(JudgedIngestTest, SameAcrossSourcesNeedsFullApproval)
{
    card.sourceKey = u("final:S0"); // another recording: not the same source
    card.projectID = u("Q3");
    draft.projectID = u("q3");
    scripted.answer("t1", TaskRelation::same);

    // Asked because the classifier is unsure, but a same answer outside the narrow scope counts
    // only with full approval.
    const auto narrowOnly = decisionOf(ingestDraft(true), "o1");
    ASSERT_EQ(scripted.calls.size(), 1);
    EXPECT_EQ(narrowOnly.action, Action::add);
    EXPECT_EQ(narrowOnly.basis, Basis::model);
    EXPECT_EQ(narrowOnly.reason, u("关系判定未确认归组，保留独立建议"));

    const auto full = ingest(batch({draft}, test::liveSource("S1", 8)), catalog({card}), false, true);
    EXPECT_EQ(scripted.calls.size(), 1); // the cached answer
    EXPECT_EQ(decisionOf(full, "o1").action, Action::update);
    EXPECT_EQ(decisionOf(full, "o1").basis, Basis::model);
}

TEST_F(JudgedIngestTest, RelatedGroupsUnderTheJudgesHint)
{
    scripted.answer("t1", TaskRelation::related, u("  Q3 报告! "));
    const auto receipt = ingestDraft(true);
    ASSERT_EQ(receipt.groups.size(), 1);
    const auto& group = receipt.groups.first();
    EXPECT_EQ(group.title, u("Q3 报告!"));
    EXPECT_EQ(group.id, TaskReconciler::groupID(u("hint:q3报告")));
    EXPECT_EQ(group.memberIDs, (QStringList{u("o1"), u("t1")}));
    const auto d = decisionOf(receipt, "o1");
    EXPECT_EQ(d.action, Action::related);
    EXPECT_EQ(d.basis, Basis::model);
    EXPECT_EQ(d.targetID, u("t1"));
    EXPECT_EQ(d.groupID, group.id);
    EXPECT_EQ(d.reason, u("同一工作主题、交付物不同：归入任务组，不改正文/状态/日程"));

    // A later run with the same hint reaches the same group, which the catalog now holds.
    card.groupID = group.id;
    const auto again = ingest(batch({draft}, test::liveSource("S1", 4)), catalog({card}, {group}), true);
    ASSERT_EQ(again.groups.size(), 1);
    EXPECT_EQ(again.groups.first().id, group.id);
    EXPECT_EQ(again.groupsBefore, QList<TaskGroupRecord>{group});
}

TEST_F(JudgedIngestTest, PairsInsideTheBatchAreAskedToo)
{
    auto final = test::observation("o2", "季度报告终稿");
    final.sourceTaskName = u("季度复盘");
    scripted.answer("o2", TaskRelation::related);
    const auto receipt = ingest(batch({draft, final}), catalog({}));
    ASSERT_EQ(scripted.calls.size(), 1);
    ASSERT_EQ(scripted.calls.first().size(), 1);
    const TaskRelationQuery& asked = scripted.calls.first().first();
    EXPECT_EQ(asked.observation, draft);
    EXPECT_EQ(asked.candidate, TaskCatalogItem::fromObservation(final, u("pending"), std::nullopt, u("live:S1:w3"),
                                                                TaskCatalogProvenance::openPending, std::nullopt));
    EXPECT_EQ(asked.groupHint, u("季度复盘"));

    ASSERT_EQ(receipt.groups.size(), 1);
    EXPECT_EQ(receipt.groups.first().title, u("季度复盘"));
    EXPECT_EQ(receipt.groups.first().memberIDs, (QStringList{u("o1"), u("o2")}));
    EXPECT_EQ(decisionOf(receipt, "o1").targetID, u("o2"));
    EXPECT_EQ(decisionOf(receipt, "o2").targetID, u("o1"));
    EXPECT_EQ(decisionOf(receipt, "o2").basis, Basis::model);
}

TEST_F(JudgedIngestTest, DifferentAndUnsureKeepTheObservationApart)
{
    scripted.answer("t1", TaskRelation::different);
    const auto different = decisionOf(ingestDraft(true), "o1");
    EXPECT_EQ(different.action, Action::add);
    EXPECT_EQ(different.basis, Basis::model);
    EXPECT_EQ(different.reason, u("关系判定未确认归组，保留独立建议"));

    scripted.answer("t1", TaskRelation::unsure);
    reconciler->clearRelationCache();
    const auto unsure = ingest(batch({draft}, test::liveSource("S1", 4)), catalog({card}), true);
    const auto d = decisionOf(unsure, "o1");
    EXPECT_EQ(d.action, Action::unsure);
    EXPECT_EQ(d.basis, Basis::model);
    EXPECT_EQ(d.targetID, std::nullopt);
    EXPECT_EQ(d.reason, u("依据不足：保留独立建议，不归组、不合并、不通知"));
    EXPECT_EQ(reconciler->cachedRelationCount(), 0); // unsure answers are never kept
}

TEST_F(JudgedIngestTest, AFailedJudgeLeavesUnjudgedSuggestions)
{
    const auto expectFailure = [&](const TaskReconciliationReceipt& receipt) {
        const auto d = decisionOf(receipt, "o1");
        EXPECT_EQ(d.action, Action::unsure);
        EXPECT_EQ(d.basis, Basis::failure);
        EXPECT_EQ(d.targetID, std::nullopt);
        EXPECT_EQ(d.reason, u("关系判定失败：保留未判定的独立建议，不新增确认任务、不通知、不建组"));
        ASSERT_EQ(receipt.suspectedRelations.size(), 1);
        EXPECT_EQ(receipt.suspectedRelations.first().reason, u("关系判定失败：与「季度报告终稿」的依据不足"));
        EXPECT_EQ(receipt.suspectedRelations.first().carriedLiveID, std::nullopt);
        EXPECT_EQ(reconciler->cachedRelationCount(), 0);
    };

    scripted.fails = true;
    expectFailure(ingestDraft(true));

    // One answer too few or too many: nothing of the call is applied or cached.
    scripted.fails = false;
    scripted.answer("t1", TaskRelation::same);
    scripted.answerCount = 0;
    expectFailure(ingest(batch({draft}, test::liveSource("S1", 4)), catalog({card}), true));
    scripted.answerCount = 2;
    expectFailure(ingest(batch({draft}, test::liveSource("S1", 5)), catalog({card}), true));
}

TEST_F(JudgedIngestTest, ATimedOutJudgeIsAFailedJudge)
{
    ManualClock clock;
    test::ScriptedIdentityJudge identity;
    identity.holds = true;
    reconciler->setJudge(TaskIdentityRelationJudge::make(identity.judge(), 8.0, {}, clock));
    test::Started run(reconciler->ingest(batch({draft}), catalog({card}), now, true, false, {}));
    ASSERT_TRUE(test::spinUntil([&] { return identity.calls == 1; }));
    clock.advance(8s);
    ASSERT_TRUE(run.settle());
    EXPECT_TRUE(identity.stopRequested);
    EXPECT_TRUE(identity.ended);
    const auto d = decisionOf(run.result(), "o1");
    EXPECT_EQ(d.basis, Basis::failure);
    EXPECT_EQ(d.action, Action::unsure);
}

TEST_F(JudgedIngestTest, TheIdentityJudgesVerdictsThroughTheAdapter)
{
    test::ScriptedIdentityJudge identity;
    reconciler->setJudge(TaskIdentityRelationJudge::make(identity.judge(), 8.0, {}));
    identity.byTitle = {{u("季度报告终稿"), TaskIdentityVerdict::same}};
    EXPECT_EQ(decisionOf(ingestDraft(true), "o1").action, Action::update);
    identity.byTitle = {{u("季度报告终稿"), TaskIdentityVerdict::uncertain}};
    reconciler->clearRelationCache();
    const auto unsure = decisionOf(ingest(batch({draft}, test::liveSource("S1", 6)), catalog({card}), true), "o1");
    EXPECT_EQ(unsure.action, Action::unsure);
    EXPECT_EQ(unsure.basis, Basis::model);
    identity.byTitle = {{u("季度报告终稿"), TaskIdentityVerdict::different}};
    reconciler->setJudgeModel(u("another-model")); // a new model name asks again
    EXPECT_EQ(decisionOf(ingest(batch({draft}, test::liveSource("S1", 4)), catalog({card}), true), "o1").action, Action::add);
    EXPECT_EQ(identity.calls, 3);
}

TEST_F(JudgedIngestTest, CachedAnswersComeFirstAndAreNotAskedAgain)
{
    // Two candidates with the same title similarity, both judged the same: the earlier answer stays.
    auto other = sessionCard("t0", "季度报告定稿");
    scripted.answer("t1", TaskRelation::same);
    ingestDraft(true);
    ASSERT_EQ(scripted.calls.size(), 1);

    // t1 is answered from the cache before the judge answers t0, so t1 stays the target although
    // t0 comes first in the ranking and in a judge-only run would win.
    scripted.answer("t0", TaskRelation::same);
    const auto receipt = ingest(batch({draft}, test::liveSource("S1", 4)), catalog({other, card}), true);
    ASSERT_EQ(scripted.calls.size(), 2);
    ASSERT_EQ(scripted.calls.last().size(), 1);
    EXPECT_EQ(scripted.calls.last().first().candidate.id, u("t0"));
    EXPECT_EQ(decisionOf(receipt, "o1").targetID, u("t1"));

    // Every question cached: no judge call at all.
    ingest(batch({draft}, test::liveSource("S1", 5)), catalog({other, card}), true);
    EXPECT_EQ(scripted.calls.size(), 2);
}

// Repeats of suggestions the user decided that the local rules cannot settle: one they can only
// suspect, one in the other language (the user switched it) that they do not see at all. The judge
// is asked about both; its same answer keeps the repeat with the decided task, without any merge
// approval since nothing is merged. Any other answer, or none, leaves what the local rules decided.
TEST_F(JudgedIngestTest, TheJudgeKeepsARepeatOfADecidedSuggestionWithIt)
{
    const auto skipped = test::item("h1", "整理季度财务报表", "skipped", TaskCatalogProvenance::handledInbox);
    auto accepted = test::item("h2", "Book a meeting room for next Wednesday", "done", TaskCatalogProvenance::handledInbox);
    accepted.lastActivityAt = now.addSecs(-60);
    const auto planned = test::handled("h3", "Write the weekly report"); // typed into the plan, not decided
    const auto reworded = test::observation("o1", "整理季度财务报告");
    const auto translated = test::observation("o2", "预订下周三的会议室");
    const auto c = catalog({skipped, accepted, planned});
    qint64 window = 10;
    const auto run = [&] { return ingest(batch({reworded, translated}, test::liveSource("S1", ++window)), c); };

    scripted.answer("h1", TaskRelation::same);
    scripted.answer("h2", TaskRelation::same);
    scripted.answer("h3", TaskRelation::same);
    const auto judged = run();
    ASSERT_EQ(scripted.calls.size(), 1);
    QStringList asked;
    for (const TaskRelationQuery& query : scripted.calls.first())
        asked << query.observation.id + u("→") + query.candidate.id;
    EXPECT_EQ(asked, (QStringList{u("o1→h1"), u("o2→h2")})) << "asked about a task nobody decided, or in the same language";
    const auto repeat = decisionOf(judged, "o1");
    EXPECT_EQ(repeat.action, Action::none);
    EXPECT_EQ(repeat.targetID, u("h1"));
    EXPECT_EQ(repeat.basis, Basis::model);
    EXPECT_EQ(repeat.reason, u("已处理目标「整理季度财务报表」：判定器判为同一项，只记录来源，不新增、不通知、不刷新活动时间"));
    EXPECT_EQ(decisionOf(judged, "o2").action, Action::none);
    EXPECT_EQ(decisionOf(judged, "o2").targetID, u("h2"));
    EXPECT_TRUE(judged.suspectedRelations.isEmpty());

    const auto expectLocalDecisions = [&](const TaskReconciliationReceipt& receipt) {
        EXPECT_EQ(decisionOf(receipt, "o1").action, Action::unsure);
        EXPECT_EQ(decisionOf(receipt, "o1").basis, Basis::local);
        ASSERT_EQ(receipt.suspectedRelations.size(), 1);
        EXPECT_EQ(receipt.suspectedRelations.first().targetID, u("h1"));
        EXPECT_EQ(decisionOf(receipt, "o2").action, Action::add);
        EXPECT_EQ(decisionOf(receipt, "o2").basis, Basis::local);
    };
    scripted.byCandidate.clear();
    reconciler->clearRelationCache();
    expectLocalDecisions(run());
    scripted.fails = true;
    expectLocalDecisions(run());
}

// Many suggestions decided since the twin of a repeat in the other language: the judge is still
// asked about the twin, which shares the repeat's source task, and the questions stay within the
// budget; a repeat that shares nothing with any decided task is asked about the most recent ones.
TEST_F(JudgedIngestTest, TheDecidedTwinInTheOtherLanguageIsAskedAboutHoweverManyCameAfterIt)
{
    auto twin = test::item("twin", "Send the meeting notes to Zhang San for review", "done", TaskCatalogProvenance::handledInbox);
    twin.sourceTaskName = u("Edit notes.txt");
    twin.lastActivityAt = now.addDays(-2);
    const qint64 limit = TaskReconcilerPolicy::application().maximumCandidates;
    QList<TaskCatalogItem> items{twin};
    const QStringList later = {u("Water the office plants"), u("Renew the parking permit"), u("Order printer toner"),
                               u("Reply to the catering offer"), u("Check the fire extinguishers"), u("Sort the mailroom"),
                               u("Plan the team lunch"), u("Archive old invoices"), u("Book the dentist"),
                               u("Clean the whiteboard")};
    ASSERT_GT(later.size(), limit);
    for (qsizetype i = 0; i < later.size(); ++i) {
        auto decided = test::item("", "", i % 2 ? "skipped" : "done", TaskCatalogProvenance::handledInbox);
        decided.id = u("later%1").arg(i);
        decided.title = later[i];
        decided.lastActivityAt = now.addSecs(-60 * (i + 1)); // later0 the most recent
        items.append(decided);
    }
    auto repeat = test::observation("o1", "把会议纪要发给张三审阅");
    repeat.sourceTaskName = u("编辑 notes.txt");
    const auto unrelated = test::observation("o2", "给前台打电话");
    scripted.answer("twin", TaskRelation::same);

    const auto receipt = ingest(batch({repeat, unrelated}), catalog(items));
    ASSERT_EQ(scripted.calls.size(), 1);
    QHash<QString, QStringList> asked;
    for (const TaskRelationQuery& query : scripted.calls.first()) {
        if (query.candidate.isHandled())
            asked[query.observation.id].append(query.candidate.id);
    }
    EXPECT_TRUE(asked.value(u("o1")).contains(u("twin"))) << "the twin was never put to the judge";
    EXPECT_EQ(asked.value(u("o1")).size(), limit);
    QStringList recent;
    for (qint64 i = 0; i < limit; ++i)
        recent.append(u("later%1").arg(i));
    EXPECT_EQ(asked.value(u("o2")), recent);
    EXPECT_EQ(decisionOf(receipt, "o1").action, Action::none);
    EXPECT_EQ(decisionOf(receipt, "o1").targetID, u("twin"));
    EXPECT_EQ(decisionOf(receipt, "o2").action, Action::add);
}

} // namespace
} // namespace vesk
