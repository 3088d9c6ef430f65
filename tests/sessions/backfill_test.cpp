#include "sessions/session_store_fixture.h"

namespace vesk {
namespace {

using namespace test;
using Trigger = SuggestionBackfillPlanner::Trigger;

class BackfillTest : public SessionStoreFixture {
protected:
    PendingBackfillReport run(SessionStore& s, bool manual, Trigger trigger = Trigger::launch)
    {
        return runTask(s.backfillPendingActions(SessionStore::backfillVersion, clock.now(), manual, trigger));
    }
    PendingAction dated(const char* id, const char* title, std::optional<QString> detail = std::nullopt)
    {
        PendingAction a = card(id, title);
        a.detail = std::move(detail);
        a.createdAt = clock.now().addDays(-1);
        return a;
    }
};

TEST_F(BackfillTest, TheFirstSuggestionAbsorbsEveryLaterDuplicateOfItselfUndoably)
{
    SessionStore& s = makeStore();
    PendingAction done = dated("done", "整理周报", u("已做完"));
    done.status = ActionStatus::done;
    PendingAction archived = dated("archived", "整理周报");
    archived.archivedAt = clock.now();
    s.setCurrentPendingActions({dated("x", "预约评审会议"), dated("a", "整理周报"), done, dated("b", "整理 周报！", u("补充说明")),
                                archived, dated("c", "整理周报")});
    const PendingBackfillReport report = run(s, true, Trigger::manual);
    ASSERT_EQ(report.merges.size(), 2);
    EXPECT_EQ(report.scanned, 4);
    EXPECT_EQ(report.merges.at(0).absorbedID, u("b"));
    EXPECT_EQ(report.merges.at(1).absorbedID, u("c"));
    EXPECT_EQ(report.merges.at(1).primaryID, u("a"));
    EXPECT_EQ(ids(s.currentPendingActions()), (QStringList{"x", "a", "done", "archived"}));
    EXPECT_EQ(s.currentPendingActions().at(1).detail, u("补充说明"));
    EXPECT_EQ(s.currentPendingActions().at(1).lastActivityAt, clock.now());
    EXPECT_EQ(ledger->primaryID(u("c")), u("a"));
    EXPECT_TRUE(s.canUndoBackfill());
    EXPECT_EQ(s.backfillNotice(), u("已检查 4 项，合并 2 项；可撤销最近一次自动整理"));
    EXPECT_EQ(ids(pendingActionsOf(storedInbox())), ids(s.currentPendingActions()));

    ASSERT_TRUE(s.undoBackfill());
    EXPECT_EQ(s.currentPendingActions().size(), 6);
    EXPECT_EQ(ledger->primaryID(u("c")), u("c"));
    EXPECT_FALSE(s.canUndoBackfill());
    EXPECT_EQ(s.backfillNotice(), u("已撤销最近一次自动整理，重启后保持；可手动重新整理"));
    EXPECT_FALSE(s.undoBackfill());

    // A pass that merges nothing commits a batch of its own, which an undo would take back with no
    // change: neither the notice nor the desk offers an undo after it, even after merges before.
    ASSERT_EQ(run(s, true, Trigger::manual).merges.size(), 2);
    ASSERT_TRUE(s.canUndoBackfill());
    EXPECT_TRUE(run(s, true, Trigger::manual).merges.isEmpty());
    EXPECT_FALSE(s.canUndoBackfill());
    EXPECT_EQ(s.backfillNotice(), u("已检查 2 项，合并 0 项"));
}

TEST_F(BackfillTest, ConflictingUserEditsAreHeldForTheUser)
{
    SessionStore& s = makeStore();
    PendingAction a = dated("a", "整理周报", u("给财务"));
    PendingAction b = dated("b", "整理周报", u("给老板"));
    a.userEdited = b.userEdited = true;
    s.setCurrentPendingActions({a, b});
    const auto report = run(s, true, Trigger::manual);
    EXPECT_TRUE(report.merges.isEmpty());
    ASSERT_EQ(report.held.size(), 1);
    EXPECT_EQ(report.held.first().heldReason, u("字段冲突（detail），不自动合并"));
    EXPECT_EQ(s.currentPendingActions().size(), 2);
}

TEST_F(BackfillTest, AutomaticRunsWaitForChangedSuggestionsAndTheirIntervalWhileManualOnesAlwaysRun)
{
    SessionStore& s = makeStore();
    s.setCurrentPendingActions({dated("a", "整理周报"), dated("x", "预约评审会议")});
    EXPECT_EQ(run(s, false).scanned, 2) << "this version never ran";
    clock.advance(std::chrono::hours(24 * 10));
    EXPECT_EQ(run(s, false).scanned, 0) << "the same suggestions: skipped however long after";
    EXPECT_EQ(run(s, true, Trigger::manual).scanned, 2);

    s.setCurrentPendingActions({dated("a", "整理周报"), dated("x", "预约评审会议"), dated("y", "新的建议")});
    clock.advance(std::chrono::seconds(599));
    EXPECT_EQ(run(s, false, Trigger::afterMerge).scanned, 0) << "changed, but within 600 s";
    EXPECT_EQ(s.backfillNotice(), u("已检查 2 项，合并 0 项"));
    // The pass held back is not dropped: it runs by itself once the 600 s are over.
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(spinUntil([&] { return s.backfillNotice() == u("已检查 3 项，合并 0 项"); }));
    EXPECT_EQ(run(s, false, Trigger::afterMerge).scanned, 0) << "nothing changed since";
}

// The duplicates that arrive after a pass over an empty inbox (a fresh install's launch) and
// after a pass that was held back are folded within the retry interval, without a restart.
TEST_F(BackfillTest, NeitherAnEmptyInboxNorTheRetryIntervalLeavesDuplicatesUntilTheNextLaunch)
{
    SessionStore& s = makeStore();
    EXPECT_EQ(run(s, false).scanned, 0);
    EXPECT_EQ(s.backfillNotice(), u("已检查 0 项，合并 0 项"));

    s.setCurrentPendingActions({dated("a", "整理周报")});
    clock.advance(std::chrono::seconds(60));
    EXPECT_EQ(run(s, false, Trigger::afterMerge).scanned, 1) << "the empty pass started no interval";
    const QDateTime due = clock.now().addSecs(600);

    s.setCurrentPendingActions({dated("a", "整理周报"), dated("b", "整理周报")});
    s.scheduleBackfillAfterMerge();
    clock.advance(std::chrono::seconds(60));
    EXPECT_EQ(s.currentPendingActions().size(), 2) << "within 600 s of the last pass";
    s.setCurrentPendingActions({dated("a", "整理周报"), dated("b", "整理周报"), dated("c", "整理 周报")});
    s.scheduleBackfillAfterMerge();
    clock.advance(std::chrono::milliseconds(clock.now().msecsTo(due) - 1000));
    EXPECT_EQ(s.currentPendingActions().size(), 3);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(spinUntil([&] { return s.currentPendingActions().size() == 1; }));
    EXPECT_EQ(ledger->primaryID(u("b")), u("a"));
    EXPECT_EQ(ledger->primaryID(u("c")), u("a"));
    EXPECT_EQ(ids(pendingActionsOf(storedInbox())), QStringList{u("a")});
}

TEST_F(BackfillTest, AnUndoneVersionIsNotRunAgainAutomaticallyAfterARestart)
{
    SessionStore& s = makeStore();
    s.setCurrentPendingActions({dated("a", "整理周报"), dated("b", "整理周报")});
    ASSERT_EQ(run(s, false).merges.size(), 1);
    ASSERT_TRUE(s.undoBackfill());
    SessionStore& restarted = makeStore();
    restarted.rebuildInboxFromSnapshots(7);
    clock.advance(std::chrono::hours(1));
    EXPECT_EQ(run(restarted, false).scanned, 0);
    EXPECT_EQ(restarted.currentPendingActions().size(), 2);
}

TEST_F(BackfillTest, SuccessiveMergesWithinAMinuteLeadToOneRunAMinuteAfterTheLast)
{
    SessionStore& s = makeStore();
    s.setCurrentPendingActions({dated("a", "整理周报"), dated("b", "整理周报")});
    s.scheduleBackfillAfterMerge();
    clock.advance(std::chrono::seconds(30));
    s.scheduleBackfillAfterMerge();
    clock.advance(std::chrono::seconds(59));
    EXPECT_EQ(s.currentPendingActions().size(), 2);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(spinUntil([&] { return s.currentPendingActions().size() == 1; }));

    s.scheduleBackfillAfterMerge();
    store.reset();
    clock.advance(std::chrono::seconds(60)); // a released store runs nothing
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST_F(BackfillTest, AFailedSnapshotChangesNothingAndSaysSo)
{
    SessionStore& s = makeStore();
    s.setCurrentPendingActions({dated("a", "整理周报"), dated("b", "整理周报")});
    ASSERT_TRUE(QDir().mkpath(data.filePath(PendingInboxPersistence::fileName)));
    const auto report = run(s, true, Trigger::manual);
    ASSERT_TRUE(report.failureReason);
    EXPECT_TRUE(report.failureReason->startsWith(u("整理前快照保存失败：")));
    EXPECT_EQ(s.backfillNotice(), report.failureReason);
    EXPECT_EQ(s.currentPendingActions().size(), 2);
    EXPECT_FALSE(s.isBackfilling());
    EXPECT_EQ(ledger->recordCount(), 0);
}

} // namespace
} // namespace vesk
