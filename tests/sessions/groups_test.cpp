#include "sessions/session_store_fixture.h"

namespace vesk {
namespace {

using namespace test;

class GroupsTest : public SessionStoreFixture {
protected:
    SuspectedRelation suspect(const char* candidate, const QDateTime& created, std::optional<QString> carried = std::nullopt)
    {
        return SuspectedRelation(u(candidate), u("target"), u("已有的任务"), u("相似"), created, std::nullopt,
                                 std::move(carried));
    }
    TaskGroupRecord group(const char* id, const char* title)
    {
        return TaskGroupRecord(u(id), u(title), {u("t1"), u("t2")}, TaskGroupRecord::Source::model, clock.now(), clock.now());
    }
    void storeGroups(SessionStore& s, const QList<TaskGroupRecord>& groups)
    {
        TaskReconciliationReceipt receipt;
        receipt.receiptKey = u("r");
        receipt.sourceKey = u("manual");
        receipt.createdAt = clock.now();
        s.historyOrganizerArchive()->persist(receipt, groups, {});
        s.reloadTaskGroups();
    }
};

TEST_F(GroupsTest, MergingASuspectSkipsEveryCopyLogsDecisionsAndMapsTheCandidateToTheTarget)
{
    SessionStore& s = makeStore();
    const SuspectedRelation older = suspect("cand", clock.now().addSecs(-60));
    SuspectedRelation newer(u("cand"), u("target2"), u("另一个任务"), u("相似"), clock.now(), std::nullopt, std::nullopt);
    s.historyOrganizerArchive()->persist(QList<SuspectedRelation>{older, newer});
    s.reloadOpenSuspectedRelations();
    EXPECT_EQ(s.suspectedRelation(u("cand"))->id, newer.id) << "the most recent suspect wins";

    PendingAction inboxCopy = card("cand", "收件箱里的候选");
    inboxCopy.detail = u("收件箱细节");
    s.setCurrentPendingActions({inboxCopy});
    s.setLivePendingActionsBySession({{u("s1"), {card("cand", "实时候选一")}}, {u("s2"), {card("cand", "实时候选二")}}});
    ASSERT_TRUE(s.mergeSuspectedRelation(older.id, clock.now()));
    EXPECT_EQ(s.currentPendingActions().first().status, ActionStatus::skipped);
    EXPECT_EQ(s.currentPendingActions().first().resolvedBy, u("suspect-merge"));
    for (const auto& list : s.livePendingActionsBySession())
        EXPECT_EQ(list.first().status, ActionStatus::skipped);
    ASSERT_EQ(s.todayDecisions().size(), 3);
    EXPECT_EQ(s.todayDecisions().first().source, u("suspect-merge"));
    EXPECT_EQ(ledger->primaryID(u("cand")), u("target"));
    EXPECT_EQ(ledger->records().first().originalDetail, u("收件箱细节"));
    EXPECT_EQ(s.backfillNotice(), u("已归到「已有的任务」：没有改写它的正文；可撤销"));
    EXPECT_EQ(s.openSuspectedRelations().size(), 1);
    EXPECT_EQ(s.historyOrganizerArchive()->suspectedRelation(older.id)->resolution, SuspectedRelation::Resolution::merged);

    EXPECT_FALSE(s.mergeSuspectedRelation(older.id, clock.now()));
    EXPECT_EQ(s.backfillNotice(), u("这条疑似重复已经处理过了"));
    ASSERT_TRUE(s.keepSuspectedRelation(newer.id, clock.now()));
    EXPECT_EQ(s.backfillNotice(), u("已保持独立：卡片保留，提示不再出现；可撤销"));
    EXPECT_TRUE(s.openSuspectedRelations().isEmpty());
}

TEST_F(GroupsTest, AMergeWhoseResolutionCannotBeStoredChangesNothingElse)
{
    SessionStore& s = makeStore();
    const SuspectedRelation open = suspect("cand", clock.now());
    s.historyOrganizerArchive()->persist(QList<SuspectedRelation>{open});
    s.reloadOpenSuspectedRelations();
    s.setCurrentPendingActions({card("cand", "收件箱里的候选")});
    bool merged = true;
    {
        const ScopedFileSizeLimit diskFull(8);
        merged = s.mergeSuspectedRelation(open.id, clock.now());
    }
    EXPECT_FALSE(merged);
    ASSERT_TRUE(s.backfillNotice());
    EXPECT_TRUE(s.backfillNotice()->startsWith(u("疑似重复的处理保存失败：")));
    EXPECT_EQ(s.currentPendingActions().first().status, ActionStatus::pending);
    EXPECT_TRUE(s.todayDecisions().isEmpty());
    EXPECT_EQ(ledger->recordCount(), 0);
    EXPECT_EQ(s.openSuspectedRelations().size(), 1);
    EXPECT_TRUE(s.historyOrganizerArchive()->suspectedRelation(open.id)->isOpen());
}

TEST_F(GroupsTest, ASuspectCarriedByALiveCardOnlyResolves)
{
    SessionStore& s = makeStore();
    const SuspectedRelation carried = suspect("cand", clock.now(), u("live-1"));
    s.historyOrganizerArchive()->persist(QList<SuspectedRelation>{carried});
    s.setCurrentPendingActions({card("cand", "候选")});
    ASSERT_TRUE(s.mergeSuspectedRelation(carried.id, clock.now()));
    EXPECT_EQ(s.currentPendingActions().first().status, ActionStatus::pending);
    EXPECT_TRUE(s.todayDecisions().isEmpty());
    EXPECT_EQ(ledger->recordCount(), 0);
    EXPECT_EQ(s.backfillNotice(), u("已确认为同一项：保留实时卡片，没有追加重复卡；可撤销"));
}

// A card's hint names another task: the suspect of a live card's own restatement (its target the
// card itself) gives the card no hint, so it never offers to file the card under itself; an older
// suspect that names another task still shows.
TEST_F(GroupsTest, ACardIsNeverSaidToRepeatItself)
{
    SessionStore& s = makeStore();
    const SuspectedRelation other(u("final-1"), u("inbox-1"), u("收件箱里的任务"), u("相似"), clock.now().addSecs(-60),
                                  std::nullopt, u("live-1"));
    const SuspectedRelation own(u("final-2"), u("live-1"), u("实时卡片"), u("关系判定失败"), clock.now(), std::nullopt,
                                u("live-1"));
    const SuspectedRelation self(u("cand"), u("cand"), u("候选"), u("相似"), clock.now(), std::nullopt, std::nullopt);
    s.historyOrganizerArchive()->persist(QList<SuspectedRelation>{other, own, self});
    s.reloadOpenSuspectedRelations();
    ASSERT_EQ(s.openSuspectedRelations().size(), 3);
    ASSERT_TRUE(s.suspectedRelation(u("live-1")));
    EXPECT_EQ(s.suspectedRelation(u("live-1"))->id, other.id);
    EXPECT_FALSE(s.suspectedRelation(u("cand")));

    s.historyOrganizerArchive()->persist(QList<SuspectedRelation>{other.resolving(SuspectedRelation::Resolution::kept, clock.now())});
    s.reloadOpenSuspectedRelations();
    EXPECT_FALSE(s.suspectedRelation(u("live-1"))) << "the live card's own restatement named the card itself";
}

TEST_F(GroupsTest, GroupsAreRenamedDissolvedAndRestoredWithThePlanItemsFollowing)
{
    SessionStore& s = makeStore();
    QList<std::pair<std::optional<QString>, QStringList>> assigned;
    s.assignHistoryGroup = [&](const std::optional<QString>& id, const QStringList& members) { assigned.append({id, members}); };
    storeGroups(s, {group("g1", "发布"), group("g2", "周报")});
    EXPECT_EQ(s.taskGroups(QSet<QString>{u("t2")}).size(), 2);
    EXPECT_TRUE(s.taskGroups(QSet<QString>{}).isEmpty());

    EXPECT_FALSE(s.renameTaskGroup(u("g1"), u(" \n "), clock.now()));
    EXPECT_EQ(s.backfillNotice(), u("任务组名称不能为空"));
    EXPECT_FALSE(s.renameTaskGroup(u("none"), u("名字"), clock.now()));
    EXPECT_EQ(s.backfillNotice(), u("任务组不存在"));
    ASSERT_TRUE(s.renameTaskGroup(u("g1"), u("  新名字 "), clock.now()));
    EXPECT_EQ(s.taskGroups().first().title, u("新名字"));
    EXPECT_TRUE(s.canUndoTaskGroupChange());

    ASSERT_TRUE(s.dissolveTaskGroup(u("g2"), clock.now()));
    EXPECT_EQ(s.backfillNotice(), u("已解散任务组；任务、日程和执行记录都没有改变；可撤销"));
    ASSERT_EQ(assigned.size(), 1);
    EXPECT_FALSE(assigned.first().first);

    ASSERT_TRUE(s.undoLastTaskGroupChange(clock.now()));
    EXPECT_EQ(s.backfillNotice(), u("已撤销任务组的解散"));
    EXPECT_EQ(assigned.last().first, u("g2"));
    EXPECT_EQ(s.taskGroups().size(), 2);
    ASSERT_TRUE(s.undoLastTaskGroupChange(clock.now()));
    EXPECT_EQ(s.backfillNotice(), u("已撤销任务组的重命名"));
    EXPECT_FALSE(s.undoLastTaskGroupChange(clock.now()));
    EXPECT_EQ(s.backfillNotice(), u("没有可撤销的任务组修改"));
    EXPECT_FALSE(s.canUndoTaskGroupChange());
}

TEST_F(GroupsTest, MergedSourcesFollowTheLedgerToTheSurvivingPrimary)
{
    SessionStore& s = makeStore();
    const auto batchJson = [&](const char* id, const char* primary, bool applied) {
        HistoryOrganizerBatch b;
        b.batchID = u(id);
        b.clusterID = u("c");
        b.source = u("organize:c:") + b.batchID;
        b.fingerprint = b.batchID;
        b.createdAt = clock.now();
        b.primaryID = u(primary);
        b.primaryTitle = u("主任务");
        b.report.clusterID = u("c");
        b.report.sources = {{u("src-") + b.batchID, u("来源"), std::nullopt, std::nullopt, u("pending"), {}}};
        b.applied = applied;
        return b.toJson(DateEncoding::iso8601);
    };
    writeJson(data.filePath(HistoryOrganizerArchive::fileName),
              QJsonDocument(QJsonObject{{u("batches"), QJsonArray{batchJson("b1", "old", true), batchJson("b2", "new", true),
                                                                 batchJson("b3", "new", false)}}}));
    ledger->record(u("old"), u("new"), u("test"), std::nullopt, std::nullopt, clock.now());
    QStringList sources;
    for (const auto& source : s.mergedHistorySources(u("old")))
        sources.append(source.id);
    EXPECT_EQ(sources, (QStringList{"src-b1", "src-b2"}));
}

} // namespace
} // namespace vesk
