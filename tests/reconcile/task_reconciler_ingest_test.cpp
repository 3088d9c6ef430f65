#include "reconcile/ingest_fixture.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::u;
using Action = TaskReconciliationAction;
using Basis = TaskReconciliationBasis;

class IngestTest : public test::IngestFixture {};

TEST_F(IngestTest, TheSameContentFromTheSameSourceReturnsTheStoredReceipt)
{
    installJudge();
    const auto b = batch({test::observation("o1", "季度报告初稿")});
    const auto c = catalog({sessionCard("t1", "季度报告终稿")});
    const auto first = ingest(b, c);
    EXPECT_TRUE(first.isPersisted());
    EXPECT_EQ(first.receiptKey, TaskReconciler::receiptKey(u("live:S1:w3"), TaskReconciler::contentFingerprint(b)));
    EXPECT_EQ(first.batchID, u("live:S1:w3"));
    EXPECT_EQ(first.sourceKey, u("live:S1:w3"));
    EXPECT_EQ(first.createdAt, now);
    EXPECT_EQ(first.judgedObservationIDs, QStringList{u("o1")});
    ASSERT_EQ(first.sourceLinks.size(), first.decisions.size());
    for (qsizetype i = 0; i < first.decisions.size(); ++i) {
        const auto& d = first.decisions[i];
        EXPECT_EQ(first.sourceLinks[i], (TaskObservationSourceLink{d.observationID, d.sourceRef, d.targetID, d.groupID, d.action}));
    }
    EXPECT_EQ(scripted.calls.size(), 1);
    EXPECT_EQ(store->writes, 1);

    // Reordered and re-spaced, later, with another catalog: still the stored receipt, nothing asked or written.
    auto again = b;
    again.observations[0].title = u("季度报告 初稿！");
    now = now.addSecs(3600);
    EXPECT_EQ(ingest(again, catalog({})), first);
    EXPECT_EQ(scripted.calls.size(), 1);
    EXPECT_EQ(store->writes, 1);

    // Another source is another receipt.
    EXPECT_NE(ingest(batch(b.observations, test::liveSource("S1", 4)), c).receiptKey, first.receiptKey);
}

TEST_F(IngestTest, ObservationsOverTheCapWaitForTheNextBatch)
{
    QList<TaskObservation> six;
    for (const char* id : {"o1", "o2", "o3", "o4", "o5", "o6"})
        six.append(test::observation(id, (u("不相干的任务") + u(id)).toUtf8().constData()));
    const auto receipt = ingest(batch(six), catalog({}));
    ASSERT_EQ(receipt.decisions.size(), 6);
    EXPECT_EQ(receipt.judgedObservationIDs, (QStringList{u("o1"), u("o2"), u("o3"), u("o4")}));
    for (const char* id : {"o5", "o6"}) {
        const auto d = decisionOf(receipt, id);
        EXPECT_EQ(d.action, Action::add);
        EXPECT_EQ(d.basis, Basis::local);
        EXPECT_EQ(d.reason, u("超过单批 4 条观察上限，保留独立建议（下一批再判定）"));
    }
    EXPECT_EQ(receipt.decisions[4].observationID, u("o5")); // after the admitted ones, in batch order

    auto policy = TaskReconcilerPolicy::application();
    policy.maximumObservationsPerBatch = 0;
    remake(policy);
    const auto one = ingest(batch(six, test::liveSource("S1", 9)), catalog({}));
    EXPECT_EQ(one.judgedObservationIDs, QStringList{u("o1")});
    EXPECT_EQ(decisionOf(one, "o2").reason, u("超过单批 1 条观察上限，保留独立建议（下一批再判定）"));
}

TEST_F(IngestTest, AnEmptyBatchIsStoredLikeAnyOther)
{
    installJudge();
    const auto receipt = ingest(batch({}), catalog({test::item("t1", "x")}));
    EXPECT_TRUE(receipt.decisions.isEmpty());
    EXPECT_EQ(receipt.contentFingerprint, TaskReconciler::sha256(QString()));
    EXPECT_EQ(store->writes, 1);
    EXPECT_EQ(ingest(batch({}), catalog({})), receipt);
    EXPECT_TRUE(scripted.calls.isEmpty());
}

TEST_F(IngestTest, LocalDecisionsWithoutAJudge)
{
    auto handledSameTitle = test::handled("h1", "回复客户邮件。");
    auto handledSimilar = test::handled("h2", "整理季度财务报表");
    auto observationOfHandled = test::observation("h3", "回复邮件");
    const auto receipt = ingest(batch({observationOfHandled, test::observation("o1", "回复客户 邮件"),
                                       test::observation("o2", "整理季度财务报告"), test::observation("o3", "预订会议室")}),
                                catalog({test::handled("h3", "回复邮件", "adopted"), handledSameTitle, handledSimilar}));
    const auto own = decisionOf(receipt, "h3");
    EXPECT_EQ(own.action, Action::none);
    EXPECT_EQ(own.targetID, u("h3"));
    EXPECT_EQ(own.reason, u("同一任务的当前状态是「adopted」：只记录来源，不新增、不通知、不刷新活动时间"));

    const auto same = decisionOf(receipt, "o1");
    EXPECT_EQ(same.action, Action::none);
    EXPECT_EQ(same.targetID, u("h1"));
    EXPECT_EQ(same.reason, u("已处理目标「回复客户邮件。」：已处理目标标题归一化相同，只记录来源，不新增、不通知、不刷新活动时间"));

    const auto suspect = decisionOf(receipt, "o2");
    EXPECT_EQ(suspect.action, Action::unsure);
    EXPECT_EQ(suspect.targetID, u("h2"));
    EXPECT_TRUE(suspect.reason.startsWith(u("依据不足：与已处理目标「整理季度财务报表」有共享实体（")));
    EXPECT_TRUE(suspect.reason.endsWith(u("），依据不足，保留独立建议并记疑似重复")));
    QString matchReason = suspect.reason.mid(u("依据不足：").size());
    matchReason.chop(u("，保留独立建议并记疑似重复").size());
    ASSERT_EQ(receipt.suspectedRelations.size(), 1);
    EXPECT_EQ(receipt.suspectedRelations.first(),
              SuspectedRelation(u("o2"), u("h2"), u("整理季度财务报表"), matchReason, now, u("live:S1:w3"), std::nullopt));
    EXPECT_EQ(store->inner.suspectedRelations(), receipt.suspectedRelations);

    const auto added = decisionOf(receipt, "o3");
    EXPECT_EQ(added.action, Action::add);
    EXPECT_EQ(added.basis, Basis::local);
    EXPECT_EQ(added.reason, u("没有可归组的相关任务，作为独立建议新增"));
    EXPECT_EQ(added.targetID, std::nullopt);
}

// Two decided tasks the observation may repeat, neither surely: the suspected duplicate names the
// one ranked closest, not the last one the ranking reaches.
TEST_F(IngestTest, AnUnsureRepeatNamesTheClosestDecidedTask)
{
    const auto observed = test::observation("o1", "整理季度财务报告");
    const auto closest = test::handled("h1", "整理季度财务报表", "skipped");
    const auto farther = test::handled("h2", "核对季度财务报告的附件");
    const auto c = catalog({farther, closest});
    const QList<TaskCatalogItem> ranking =
        TaskReconciler::rankedCandidates(observed, c, u("live:S1:w3"), reconciler->policy().maximumCandidates);
    ASSERT_EQ(ranking.size(), 2);
    ASSERT_EQ(ranking.first().id, u("h1"));
    for (const TaskCatalogItem& item : ranking)
        ASSERT_EQ(TaskRelationClassifier::handledMatch(observed, item, reconciler->policy(), false)->relation,
                  TaskRelation::unsure);

    const auto receipt = ingest(batch({observed}), c);
    const auto d = decisionOf(receipt, "o1");
    EXPECT_EQ(d.action, Action::unsure);
    EXPECT_EQ(d.targetID, u("h1"));
    ASSERT_EQ(receipt.suspectedRelations.size(), 1);
    EXPECT_EQ(receipt.suspectedRelations.first().targetID, u("h1"));
    EXPECT_EQ(receipt.suspectedRelations.first().targetTitle, u("整理季度财务报表"));
}

// The same task recorded again, in another recording that names its source task otherwise: an
// open card with the same title is not that card by the local rules alone. Without full merge
// approval the judge is not asked and the observation stays a suggestion of its own (the inbox's
// tidy folds the two later); with it, the judge's same answer ties it to the card. A hard conflict
// (another recipient) keeps the two apart in every case.
struct AnotherRecordingCase {
    const char* name;
    const char* judge; // "none", "failing" or "answering" (same about the card)
    bool fullMergeApproved;
};

class AnotherRecordingTest : public test::IngestFixture, public ::testing::WithParamInterface<AnotherRecordingCase> {};

TEST_P(AnotherRecordingTest, AnOpenCardWithTheSameTitleIsLeftToTheJudgeOrTheTidy)
{
    const QString judge = u(GetParam().judge);
    if (judge != u("none"))
        installJudge();
    scripted.fails = judge == u("failing");
    scripted.answer("t1", TaskRelation::same);
    auto card = test::item("t1", "把会议纪要发给张三审阅");
    card.sourceKey = u("final:S0");
    card.sourceTaskName = u("整理会议笔记");
    card.recipientName = u("张三");
    card.detail = u("周五例会前发出");
    auto again = test::observation("o1", "把会议纪要 发给张三审阅。");
    again.sourceTaskName = u("准备周三的评审");
    again.detail = u("周五例会前补齐并发出");
    auto other = test::observation("o2", "把会议纪要发给张三审阅");
    other.recipientName = u("李四");
    const auto receipt = ingest(batch({again, other}), catalog({card}), false, GetParam().fullMergeApproved);

    const auto d = decisionOf(receipt, "o1");
    if (GetParam().fullMergeApproved && judge == u("answering")) {
        ASSERT_EQ(scripted.calls.size(), 1);
        EXPECT_EQ(scripted.calls.first().first().candidate.id, u("t1"));
        EXPECT_NE(d.action, Action::add) << d.reason.toStdString();
        EXPECT_EQ(d.targetID, u("t1"));
        EXPECT_EQ(d.basis, Basis::model);
    } else {
        EXPECT_TRUE(scripted.calls.isEmpty()) << "the judge was asked about a pair only full approval puts to it";
        EXPECT_EQ(d.action, Action::add) << d.reason.toStdString();
        EXPECT_EQ(d.targetID, std::nullopt);
        EXPECT_EQ(d.basis, Basis::local);
        EXPECT_EQ(d.reason, u("没有可归组的相关任务，作为独立建议新增"));
        EXPECT_TRUE(receipt.retainedObservationIDs().contains(u("o1")));
    }
    EXPECT_TRUE(receipt.suspectedRelations.isEmpty());
    EXPECT_EQ(decisionOf(receipt, "o2").action, Action::add);
}

INSTANTIATE_TEST_SUITE_P(Judges, AnotherRecordingTest,
                         ::testing::Values(AnotherRecordingCase{"NoJudge", "none", false},
                                           AnotherRecordingCase{"FailingJudge", "failing", false},
                                           AnotherRecordingCase{"AnsweringJudge", "answering", false},
                                           AnotherRecordingCase{"AnsweringJudgeWithFullApproval", "answering", true}),
                         [](const ::testing::TestParamInfo<AnotherRecordingCase>& info) { return info.param.name; });

TEST_F(IngestTest, SameSourceRestatementsUpdateOnlyWithNewContent)
{
    auto card = sessionCard("t1", "整理季度报告");
    card.detail = u("整理报表");
    auto extended = test::observation("o1", "整理 季度报告");
    extended.detail = u("整理报表并发给财务");
    auto second = test::observation("o2", "整理季度报告。");
    second.detail = u("整理报表并发给财务和老板");
    const auto receipt = ingest(batch({extended, second}), catalog({card}));

    const auto update = decisionOf(receipt, "o1");
    EXPECT_EQ(update.action, Action::update);
    EXPECT_EQ(update.basis, Basis::local);
    EXPECT_EQ(update.targetID, u("t1"));
    EXPECT_EQ(update.reason, u("同一来源的同一项有新增信息：只补说明/交付物/完成标准，保留 ID 与标题，不通知"));
    ASSERT_TRUE(update.contentPatch);
    EXPECT_EQ(update.contentPatch->after.detail, u("整理报表并发给财务"));
    EXPECT_EQ(receipt.updates(), QList<TaskUpdatePatch>{*update.contentPatch});

    const auto repeat = decisionOf(receipt, "o2");
    EXPECT_EQ(repeat.action, Action::none);
    EXPECT_EQ(repeat.reason, u("同一批已有一条观察补到该任务：本条只记来源，不重复改正文"));
}

TEST_F(IngestTest, UserEditsAreNeverOverwritten)
{
    auto card = sessionCard("t1", "整理季度报告");
    card.detail = u("用户写的说明");
    card.userEdited = true;
    auto plain = test::observation("o1", "整理季度报告");
    plain.detail = u("用户写的说明，外加新内容");
    auto edited = test::observation("o2", "整理 季度报告");
    edited.detail = u("另一份手改说明");
    edited.userEdited = true;
    const auto receipt = ingest(batch({plain, edited}), catalog({card}));
    EXPECT_EQ(decisionOf(receipt, "o1").action, Action::none);
    EXPECT_EQ(decisionOf(receipt, "o1").reason, u("目标正文已被用户手改：不覆盖，只记录来源、不通知、不刷新活动时间"));
    const auto both = decisionOf(receipt, "o2");
    EXPECT_EQ(both.action, Action::add);
    EXPECT_EQ(both.targetID, std::nullopt);
    EXPECT_EQ(both.reason, u("双方都手改过且正文冲突：保留两条，系统不替用户选择"));
    EXPECT_TRUE(receipt.suspectedRelations.isEmpty());
}

TEST_F(IngestTest, RelatedObservationsFormAGroup)
{
    auto report = test::observation("o1", "Vesk 发版说明");
    report.deliverable = u("发版说明文档");
    auto slides = test::observation("o2", "Vesk 发版演示");
    slides.deliverable = u("演示幻灯片");
    const auto receipt = ingest(batch({report, slides}), catalog({}));
    ASSERT_EQ(receipt.groups.size(), 1);
    const TaskGroupRecord& group = receipt.groups.first();
    EXPECT_EQ(group.memberIDs, (QStringList{u("o1"), u("o2")}));
    EXPECT_EQ(group.source, TaskGroupRecord::Source::model);
    EXPECT_EQ(group.createdAt, now);
    EXPECT_EQ(group.id, TaskReconciler::groupID(u("token:vesk")));
    EXPECT_EQ(group.title, u("Vesk"));
    EXPECT_TRUE(receipt.groupsBefore.isEmpty());
    for (const auto& [id, other] : {std::pair{"o1", "o2"}, std::pair{"o2", "o1"}}) {
        const auto d = decisionOf(receipt, id);
        EXPECT_EQ(d.action, Action::related);
        EXPECT_EQ(d.targetID, u(other));
        EXPECT_EQ(d.groupID, group.id);
        EXPECT_EQ(d.relatedCandidateIDs, QStringList{u(other)});
        EXPECT_EQ(d.basis, Basis::local);
        EXPECT_EQ(d.reason, u("同一工作主题（vesk、发版）、交付物不同：归入任务组，不改正文/状态/日程"));
        EXPECT_EQ(d.sharedTokens, (QStringList{u("vesk"), u("发版")}));
    }
    EXPECT_EQ(store->inner.taskGroups(), receipt.groups);

    auto policy = TaskReconcilerPolicy::application();
    policy.minimumGroupMembers = 3;
    remake(policy);
    const auto apart = ingest(batch({report, slides}, test::liveSource("S1", 5)), catalog({}));
    EXPECT_TRUE(apart.groups.isEmpty());
    EXPECT_EQ(decisionOf(apart, "o1").action, Action::add);
    EXPECT_EQ(decisionOf(apart, "o2").reason, u("没有可归组的相关任务，作为独立建议新增"));
}

TEST_F(IngestTest, AnExistingGroupIsExtendedAndTasksOfOtherGroupsStayOut)
{
    auto report = test::observation("o1", "Vesk 发版说明");
    report.deliverable = u("发版说明文档");
    auto grouped = sessionCard("t1", "Vesk 发版演示");
    grouped.deliverable = u("演示幻灯片");
    auto other = sessionCard("t2", "Vesk 发版检查单");
    other.deliverable = u("检查单");
    auto newer = sessionCard("t3", "Vesk 发版邮件");
    newer.deliverable = u("通知邮件");
    const TaskGroupRecord older(u("g-old"), u("发版"), {u("t1")}, TaskGroupRecord::Source::user, now.addDays(-2), now.addDays(-2));
    const TaskGroupRecord later(u("g-new"), u("检查"), {u("t2"), u("t3")}, TaskGroupRecord::Source::model, now.addDays(-1),
                                now.addDays(-1));
    const auto receipt = ingest(batch({report}), catalog({grouped, other, newer}, {later, older}));

    ASSERT_EQ(receipt.groups.size(), 1);
    const auto& extended = receipt.groups.first();
    EXPECT_EQ(extended.id, u("g-old"));
    EXPECT_EQ(extended.title, u("发版"));
    EXPECT_EQ(extended.source, TaskGroupRecord::Source::user);
    EXPECT_EQ(extended.createdAt, now.addDays(-2));
    EXPECT_EQ(extended.updatedAt, now);
    EXPECT_EQ(extended.memberIDs, (QStringList{u("t1"), u("o1")}));
    EXPECT_EQ(receipt.groupsBefore, QList<TaskGroupRecord>{older});
    const auto d = decisionOf(receipt, "o1");
    EXPECT_EQ(d.action, Action::related);
    EXPECT_EQ(d.groupID, u("g-old"));
    EXPECT_EQ(d.targetID, u("t1"));
}

TEST_F(IngestTest, AFailedStoreDegradesTheReceiptAndTheNextRunTriesAgain)
{
    store->failWrites = true;
    auto report = test::observation("o1", "Vesk 发版说明");
    report.deliverable = u("发版说明文档");
    auto slides = test::observation("o2", "Vesk 发版演示");
    slides.deliverable = u("演示幻灯片");
    const auto b = batch({report, slides});
    const auto degraded = ingest(b, catalog({}));
    EXPECT_FALSE(degraded.isPersisted());
    EXPECT_EQ(degraded.persistenceError, u("磁盘已满"));
    EXPECT_TRUE(degraded.groups.isEmpty());
    for (const auto& d : degraded.decisions) {
        EXPECT_EQ(d.action, Action::unsure);
        EXPECT_EQ(d.basis, Basis::failure);
        EXPECT_EQ(d.reason, u("身份事实保存失败（磁盘已满）：保留独立建议，未应用任何合并、归组或补全"));
    }
    EXPECT_EQ(degraded.receiptKey, TaskReconciler::receiptKey(u("live:S1:w3"), TaskReconciler::contentFingerprint(b)));

    store->failWrites = false;
    const auto stored = ingest(b, catalog({}));
    EXPECT_TRUE(stored.isPersisted());
    EXPECT_EQ(stored.groups.size(), 1);
    EXPECT_EQ(store->writes, 2);
}

} // namespace
} // namespace vesk
