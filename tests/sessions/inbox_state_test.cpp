#include "sessions/session_store_fixture.h"

#include "core/base/log.h"

namespace vesk {
namespace {

using namespace test;

class InboxStateTest : public SessionStoreFixture {
protected:
    PendingAction aged(const char* id, const char* title, int daysAgo, bool edited = false)
    {
        PendingAction a = card(id, title);
        a.createdAt = clock.now().addDays(-daysAgo);
        a.userEdited = edited;
        return a;
    }
};

TEST_F(InboxStateTest, PlanItemsAndTheLatestDecisionDecideOverACardsOwnStatus)
{
    SessionStore& s = makeStore();
    s.scheduledTaskIDs = [] { return QSet<QString>{u("planned")}; };
    ledger->record(u("absorbed"), u("accepted"), u("test"), std::nullopt, std::nullopt, clock.now());
    s.recordDecision(decisionOn("d1", "accepted", DecisionType::accepted, clock.now()));
    s.recordDecision(decisionOn("d2", "draft", DecisionType::draftOnly, clock.now()));
    s.recordDecision(decisionOn("d3", "was-skipped", DecisionType::skipped, clock.now().addSecs(-10)));
    s.recordDecision(decisionOn("d4", "was-skipped", DecisionType::accepted, clock.now()));
    PendingAction resolved = card("resolved", "待办但带有处理人");
    resolved.resolvedBy = u("auto");
    s.setCurrentPendingActions({card("planned", "已排入计划的建议"), card("absorbed", "被合并的建议"), card("draft", "只有草稿决定"),
                                card("done", "已完成但无事实", ActionStatus::done),
                                card("was-skipped", "后来被接受的建议", ActionStatus::skipped), resolved});
    EXPECT_EQ(ids(s.activePendingSuggestions()), (QStringList{"draft", "resolved"}));

    EXPECT_TRUE(s.reconcileInboxStates());
    QStringList statuses;
    for (const auto& a : s.currentPendingActions())
        statuses.append(toRaw(a.status));
    EXPECT_EQ(statuses, (QStringList{"done", "done", "pending", "done", "done", "pending"}));
    EXPECT_FALSE(s.currentPendingActions().last().resolvedBy);

    EXPECT_TRUE(s.pendingActions(QSet<QString>{}).isEmpty());
    EXPECT_EQ(s.pendingActions(QSet<QString>{u("draft"), u("planned")}).keys(), QList<QString>{u("draft")});
}

TEST_F(InboxStateTest, PendingSuggestionsSinkAfterTwoWeeksAndArchiveAfterAMonthUnlessEdited)
{
    SessionStore& s = makeStore();
    PendingAction byHand = aged("manual", "手动归档的建议", 1);
    byHand.archivedAt = clock.now().addDays(-1);
    s.setCurrentPendingActions({aged("fresh", "新的建议", 1), aged("sunk", "沉底的建议", 15), aged("old", "太旧的建议", 31),
                                aged("kept", "用户改过的旧建议", 31, true), byHand, card("undated", "没有日期的建议")});
    EXPECT_EQ(ids(s.activePendingSuggestions()), (QStringList{"fresh", "undated"}));
    EXPECT_EQ(ids(s.sunkPendingSuggestions()), (QStringList{"sunk", "kept"}));
    EXPECT_EQ(ids(s.archivedPendingSuggestions()), (QStringList{"manual", "old"}));
    const SessionStore::PendingPartitions partitions = s.pendingPartitions();
    EXPECT_EQ(ids(partitions.active), (QStringList{"fresh", "undated"}));
    EXPECT_EQ(ids(partitions.sunk), (QStringList{"sunk", "kept"}));
    EXPECT_EQ(ids(partitions.archived), (QStringList{"manual", "old"}));
    EXPECT_EQ(ids(s.pendingConfirmationActions()), (QStringList{"fresh", "sunk", "kept", "undated"}));
    EXPECT_FALSE(s.pendingActions(QSet<QString>{u("manual")}).contains(u("manual")));
    EXPECT_TRUE(s.pendingActions(QSet<QString>{u("old")}).contains(u("old"))) << "archived by age only";

    ASSERT_TRUE(s.restoreArchivedSuggestion(u("manual")));
    EXPECT_EQ(s.activePendingSuggestions().first().id, u("manual"));

    s.setLivePendingActionsBySession({{u("s"), {aged("live", "实时的建议", 0)}}});
    s.setActiveLiveSessionID(u("s"));
    EXPECT_TRUE(ids(s.activePendingSuggestions()).contains(u("live")));
    EXPECT_FALSE(ids(s.activeInboxPendingSuggestions()).contains(u("live")));
}

// The partitions are kept between reads; each thing they are computed from moves a suggestion
// when it changes, whoever changed it.
TEST_F(InboxStateTest, KeptPartitionsFollowEveryChangeOfWhatTheyRead)
{
    SessionStore& s = makeStore();
    QSet<QString> planned;
    s.scheduledTaskIDs = [&planned] { return planned; };
    PendingAction ageing = aged("ageing", "快要沉底的建议", 13);
    s.setCurrentPendingActions({aged("fresh", "新的建议", 1), ageing, aged("merged", "会被合并的建议", 1),
                                aged("decided", "会被决定的建议", 1)});
    ASSERT_EQ(ids(s.activePendingSuggestions()), (QStringList{"fresh", "merged", "decided", "ageing"}));

    planned.insert(u("fresh")); // the plan took it without the inbox changing
    EXPECT_EQ(ids(s.activePendingSuggestions()), (QStringList{"merged", "decided", "ageing"}));
    ledger->record(u("merged"), u("fresh"), u("test"), std::nullopt, std::nullopt, clock.now());
    EXPECT_EQ(ids(s.pendingPartitions().active), (QStringList{"decided", "ageing"}));
    s.recordDecision(decisionOn("d", "decided", DecisionType::skipped, clock.now()));
    EXPECT_EQ(ids(s.activeInboxPendingSuggestions()), (QStringList{"ageing"}));

    clock.advance(std::chrono::hours(24) - std::chrono::seconds(1));
    EXPECT_EQ(ids(s.activePendingSuggestions()), (QStringList{"ageing"}));
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(s.activePendingSuggestions().isEmpty());
    EXPECT_EQ(ids(s.sunkPendingSuggestions()), (QStringList{"ageing"}));
    clock.setNow(clock.now().addSecs(-3600)); // a clock set back
    EXPECT_EQ(ids(s.activePendingSuggestions()), (QStringList{"ageing"}));
}

TEST_F(InboxStateTest, BeyondTwoHundredTheOldestUneditedSuggestionsAreArchived)
{
    SessionStore& s = makeStore();
    QList<PendingAction> many;
    for (int i = 0; i < 205; ++i) {
        PendingAction a = card(QByteArray("c" + QByteArray::number(i)).constData(), "建议");
        a.createdAt = clock.now().addSecs(-i);
        a.userEdited = i == 204;
        many.append(a);
    }
    s.setCurrentPendingActions(many);
    EXPECT_EQ(ids(s.archivedPendingSuggestions()), (QStringList{"c199", "c200", "c201", "c202", "c203"}));
}

TEST_F(InboxStateTest, AStoredInboxLoadsWithItsStatesAlignedAndItsAgesTracedFromAnalyses)
{
    const QDateTime yesterday = QDateTime(QDate(2025, 3, 3), QTime(10, 0), Qt::UTC);
    const QDateTime today = QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::UTC);
    writeAnalysis(analysis(sessionName(yesterday), QList<PendingAction>{card("undated", "旧建议")}));
    writeAnalysis(analysis(sessionName(today), QList<PendingAction>{card("undated", "旧建议"), card("kept-activity", "另一条")}));
    PendingAction withActivity = card("kept-activity", "另一条");
    withActivity.lastActivityAt = today.addSecs(60);
    writeDecisions(decisionFile(clock.now()), {decisionOn("d", "decided", DecisionType::skipped, clock.now())});
    PendingInboxPersistence(data.filePath(PendingInboxPersistence::fileName))
        .save(SessionStore::snapshotItems({card("undated", "旧建议"), withActivity, card("decided", "已决定的建议")}));

    SessionStore& s = makeStore();
    s.setSessions({session(today), session(yesterday)});
    LogCapture log;
    s.rebuildInboxFromSnapshots(7);
    EXPECT_EQ(s.currentPendingActions().at(2).status, ActionStatus::skipped);
    ASSERT_TRUE(spinUntil([&] { return s.currentPendingActions().first().createdAt.has_value(); }));
    EXPECT_EQ(s.currentPendingActions().at(0).createdAt, yesterday);
    EXPECT_EQ(s.currentPendingActions().at(0).lastActivityAt, yesterday);
    EXPECT_EQ(s.currentPendingActions().at(1).createdAt, today);
    EXPECT_EQ(s.currentPendingActions().at(1).lastActivityAt, today.addSecs(60));
    EXPECT_TRUE(log.contains(u("[SessionStore] 旧建议年龄补齐：2 个 id 可追溯")));
    EXPECT_TRUE(s.pendingAgeScanStarted());
}

TEST_F(InboxStateTest, AnUnreadableInboxIsReportedAndNeverRebuiltOverTheFile)
{
    writeRaw(data.filePath(PendingInboxPersistence::fileName), "{\"actions\": 5}");
    const QDateTime today = QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::UTC);
    writeAnalysis(analysis(sessionName(today), QList<PendingAction>{card("a", "会被重建的建议")}));
    SessionStore& s = makeStore();
    s.setSessions({session(today)});
    s.rebuildInboxFromSnapshots(7);
    ASSERT_TRUE(s.backfillNotice());
    EXPECT_TRUE(s.backfillNotice()->startsWith(u("收件箱读取失败：")));
    EXPECT_TRUE(s.currentPendingActions().isEmpty());
}

TEST_F(InboxStateTest, WithoutAnInboxFileTheNewestPendingCopiesOfTheLastWeekAreRebuilt)
{
    const QDateTime today = QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::UTC);
    const QDateTime threeDays = today.addDays(-3);
    const QDateTime edge = clock.now().addDays(-7);
    const QDateTime tooOld = clock.now().addDays(-8);
    PendingAction newer = card("same", "今天的版本");
    PendingAction created = card("created", "只有创建时间");
    created.createdAt = threeDays.addSecs(30);
    writeAnalysis(analysis(sessionName(today), QList<PendingAction>{newer, card("dup-new", "同标题的建议")}));
    writeAnalysis(analysis(sessionName(threeDays), QList<PendingAction>{card("same", "三天前的版本"), card("dup-old", "同标题的建议！"),
                                                                         created, card("absorbed", "被合并的建议"), card("decided", "已决定")}));
    writeAnalysis(analysis(sessionName(edge), QList<PendingAction>{card("edge", "正好七天前")}));
    writeAnalysis(analysis(sessionName(tooOld), QList<PendingAction>{card("old", "八天前")}));
    writeAnalysis(analysis(sessionName(today.addSecs(60)), QList<PendingAction>{card("unflagged", "未标记分析的会话")}));
    ledger->record(u("absorbed"), u("elsewhere"), u("test"), std::nullopt, std::nullopt, clock.now());
    writeDecisions(decisionFile(clock.now()), {decisionOn("d", "decided", DecisionType::completed, clock.now())});

    SessionStore& s = makeStore();
    s.setSessions({session(today.addSecs(60), false), session(today), session(threeDays), session(edge), session(tooOld)});
    LogCapture log;
    s.rebuildInboxFromSnapshots(7);
    EXPECT_EQ(ids(s.currentPendingActions()), (QStringList{"same", "dup-new", "created", "edge"}));
    EXPECT_EQ(s.currentPendingActions().first().title, u("今天的版本"));
    EXPECT_EQ(s.currentPendingActions().first().createdAt, threeDays) << "first seen in the older session";
    EXPECT_EQ(s.currentPendingActions().at(2).lastActivityAt, threeDays.addSecs(30));
    EXPECT_EQ(storedInbox().size(), 4);
    EXPECT_TRUE(log.contains(u("[SessionStore] 收件箱重建：4 条未确认（来自 3 段近期会话）")));
}

TEST_F(InboxStateTest, AnEmptyRebuildWritesNothing)
{
    SessionStore& s = makeStore();
    s.setSessions({session(QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::UTC))});
    s.rebuildInboxFromSnapshots(7);
    EXPECT_FALSE(QFile::exists(data.filePath(PendingInboxPersistence::fileName)));
}

} // namespace
} // namespace vesk
