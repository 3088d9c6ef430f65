#include "core/organizer/history_organizer_batch.h"
#include "core/organizer/task_history_organizer.h"

#include "organizer/organizer_records.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace organizertest;
using text::u;

const QDateTime applyTime = day(40);

QStringList idsOf(const QList<PendingActionsSnapshotItem>& items)
{
    QStringList ids;
    for (const auto& i : items)
        ids.append(i.id);
    return ids;
}

TaskMergeRecord ledgerRecord(const char* absorbed, const QString& source)
{
    return {u(absorbed), u("p0"), source, u("旧标题"), std::nullopt, day(-5)};
}

class ClusterApplyTest : public ::testing::Test {
protected:
    ClusterApplyTest()
    {
        auto absorbedB = item("b", "整理周报！", 2);
        absorbedB.detail = u("附上数据");
        absorbedB.relatedApp = u("飞书");
        records = {inboxRecord(item("a", "整理周报", 1)), inboxRecord(absorbedB), inboxRecord(item("c", "整理 周报", 3))};
        plan = TaskHistoryOrganizer::plan({u("history:a+b+c"), {u("a"), u("b"), u("c")}}, records,
                                          TaskHistoryOrganizer::defaultDecider, day(30));
        inbox = {item("x", "别的任务"), records[1].item, records[0].item, item("y", "另一件事"), records[2].item};
        source = TaskHistoryOrganizer::mergeSource(plan.clusterID, u("B1"));
        ledger = {ledgerRecord("q", u("manual")), ledgerRecord("b", source), ledgerRecord("r", u("other"))};
    }

    TaskHistoryOrganizer::ApplyOutcome apply() { return TaskHistoryOrganizer::apply(plan, inbox, ledger, u("B1"), applyTime); }

    QList<TaskHistoryRecord> records;
    TaskHistoryOrganizer::Plan plan;
    QList<PendingActionsSnapshotItem> inbox;
    QList<TaskMergeRecord> ledger;
    QString source;
};

TEST_F(ClusterApplyTest, MergesThePrimaryInPlaceAndRecordsTheBatch)
{
    const auto outcome = apply();
    ASSERT_TRUE(outcome.applied);
    ASSERT_TRUE(outcome.batch);
    EXPECT_FALSE(outcome.blockedReason);
    const HistoryOrganizerBatch& batch = *outcome.batch;

    EXPECT_EQ(idsOf(inbox), QStringList({u("x"), u("a"), u("y")}));
    const PendingActionsSnapshotItem merged = records[0].item.applying(*plan.mergedContent, false);
    EXPECT_EQ(inbox[1], merged);
    EXPECT_EQ(inbox[1].relatedApp, u("飞书"));

    // The batch's own records replace an earlier write under the same source; others stay in order.
    ASSERT_EQ(ledger.size(), 4);
    EXPECT_EQ(ledger[0].absorbedID, u("q"));
    EXPECT_EQ(ledger[1].absorbedID, u("r"));
    const TaskMergeRecord expectedB{u("b"), u("a"), source, u("整理周报！"), u("附上数据"), applyTime};
    const TaskMergeRecord expectedC{u("c"), u("a"), source, u("整理 周报"), std::nullopt, applyTime};
    EXPECT_EQ(ledger[2], expectedB);
    EXPECT_EQ(ledger[3], expectedC);

    EXPECT_EQ(batch.batchID, u("B1"));
    EXPECT_EQ(batch.clusterID, u("history:a+b+c"));
    EXPECT_EQ(batch.source, u("organize:history:a+b+c:B1"));
    EXPECT_EQ(batch.fingerprint, TaskHistoryOrganizer::fingerprint(plan.clusterID, records));
    EXPECT_EQ(batch.primaryID, u("a"));
    EXPECT_EQ(batch.primaryTitle, u("整理周报"));
    EXPECT_EQ(idsOf(batch.inboxBefore), QStringList({u("b"), u("a"), u("c")}));
    EXPECT_EQ(batch.inboxAfter, QList<PendingActionsSnapshotItem>{merged});
    EXPECT_EQ(batch.absorbed, plan.absorbed);
    EXPECT_EQ(batch.mappings, QList<TaskMergeRecord>({expectedB, expectedC}));
    EXPECT_EQ(batch.report, plan.report);
    EXPECT_FALSE(batch.placedBefore);
    EXPECT_FALSE(batch.createdGroups);
    EXPECT_FALSE(batch.groupAssignments);
    EXPECT_TRUE(batch.applied);
    EXPECT_EQ(batch.appliedAt, applyTime);
    EXPECT_EQ(batch.createdAt, applyTime);
    EXPECT_FALSE(batch.undoneAt);
}

TEST_F(ClusterApplyTest, RefusalsChangeNothing)
{
    TaskHistoryOrganizer::Plan withoutAbsorbed = plan;
    withoutAbsorbed.absorbed.clear();
    withoutAbsorbed.blockedReason.reset();
    TaskHistoryOrganizer::Plan withoutContent = plan;
    withoutContent.mergedContent.reset();
    withoutContent.blockedReason = u("身份判定不确定");
    TaskHistoryOrganizer::Plan withoutPrimary = plan;
    withoutPrimary.primary.reset();

    auto onlyPrimaryInInbox = inbox;
    onlyPrimaryInInbox.removeIf([](const PendingActionsSnapshotItem& i) { return i.id == u("b") || i.id == u("c"); });
    // The primary has no entry while the absorbed members do: the merged task would leave the
    // inbox entirely.
    auto primaryMissing = inbox;
    primaryMissing.removeIf([](const PendingActionsSnapshotItem& i) { return i.id == u("a"); });

    struct Case {
        const char* name;
        TaskHistoryOrganizer::Plan plan;
        QList<PendingActionsSnapshotItem> inbox;
        QString reason;
    };
    const QList<Case> cases{
        {"nothing absorbed", withoutAbsorbed, inbox, u("没有可合并的成员")},
        {"no merged body, the plan's reason", withoutContent, inbox, u("身份判定不确定")},
        {"no primary", withoutPrimary, inbox, u("没有可合并的成员")},
        {"one member in the inbox", plan, onlyPrimaryInInbox, u("簇成员不在收件箱里")},
        {"primary not in the inbox", plan, primaryMissing, u("簇成员不在收件箱里")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto current = c.inbox;
        auto currentLedger = ledger;
        const auto outcome = TaskHistoryOrganizer::apply(c.plan, current, currentLedger, u("B1"), applyTime);
        EXPECT_FALSE(outcome.applied);
        EXPECT_FALSE(outcome.batch);
        EXPECT_EQ(outcome.blockedReason, c.reason);
        EXPECT_EQ(current, c.inbox);
        EXPECT_EQ(currentLedger, ledger);
    }

    // A mergeable plan is carried out even when it carries a reason.
    auto flagged = plan;
    flagged.blockedReason = u("没有可合并的成员");
    EXPECT_TRUE(TaskHistoryOrganizer::apply(flagged, inbox, ledger, u("B1"), applyTime).applied);
}

TEST_F(ClusterApplyTest, UndoPutsTheSavedItemsFirstAndRemovesTheBatchRecords)
{
    const auto before = inbox;
    auto batch = *apply().batch;
    inbox.append(item("z", "之后新增"));
    const auto outcome = TaskHistoryOrganizer::undo(batch, inbox, ledger, day(41));

    EXPECT_FALSE(outcome.failedReason);
    EXPECT_EQ(outcome.restoredRecords, 3);
    EXPECT_EQ(outcome.restoredSchedules, 0);
    EXPECT_EQ(outcome.preservedUserEdits, 0);
    EXPECT_TRUE(outcome.removedGroupIDs.isEmpty());
    EXPECT_EQ(idsOf(inbox), QStringList({u("b"), u("a"), u("c"), u("x"), u("y"), u("z")}));
    EXPECT_EQ(inbox[1], before[2]);
    ASSERT_EQ(ledger.size(), 2);
    EXPECT_EQ(ledger[0].source, u("manual"));
    EXPECT_FALSE(batch.applied);
    EXPECT_EQ(batch.undoneAt, day(41));
    EXPECT_EQ(batch.appliedAt, applyTime);

    // A second undo is refused and changes nothing.
    const auto undone = batch;
    const auto inboxAfterUndo = inbox;
    const auto again = TaskHistoryOrganizer::undo(batch, inbox, ledger, day(42));
    EXPECT_EQ(again.failedReason, u("本批次已经撤销或未应用"));
    EXPECT_EQ(again.restoredRecords, 0);
    EXPECT_EQ(batch, undone);
    EXPECT_EQ(inbox, inboxAfterUndo);
}

TEST_F(ClusterApplyTest, UndoKeepsAUserEditMadeAfterTheBatch)
{
    auto batch = *apply().batch;
    inbox[1] = inbox[1].applying(inbox[1].content(), true);
    inbox[1].title = u("整理周报（终版）");
    const auto edited = inbox[1];
    const auto outcome = TaskHistoryOrganizer::undo(batch, inbox, ledger, day(41));
    EXPECT_EQ(outcome.preservedUserEdits, 1);
    EXPECT_EQ(idsOf(inbox), QStringList({u("b"), u("a"), u("c"), u("x"), u("y")}));
    EXPECT_EQ(inbox[1], edited);
    EXPECT_EQ(inbox[0], batch.inboxBefore[0]);
}

TEST_F(ClusterApplyTest, UndoResetsAnEditedPrimaryThatDidNotChangeSinceTheBatch)
{
    records[0].item.userEdited = true;
    inbox[2] = records[0].item;
    plan = TaskHistoryOrganizer::plan({plan.clusterID, {u("a"), u("b"), u("c")}}, records, TaskHistoryOrganizer::defaultDecider,
                                      day(30));
    auto batch = *apply().batch;
    ASSERT_TRUE(inbox[1].isUserEdited());
    const auto outcome = TaskHistoryOrganizer::undo(batch, inbox, ledger, day(41));
    EXPECT_EQ(outcome.preservedUserEdits, 0);
    EXPECT_EQ(inbox[1], records[0].item);
}

TEST(TaskHistoryOrganizerUndo, ReportsPlacementsAndGroupsForTheCaller)
{
    HistoryOrganizerBatch batch;
    batch.applied = true;
    batch.source = u("organize:w:B");
    auto placed = plannedRecord(item("p", "t", 1), TaskHistoryRecord::Location::scheduled, 2);
    batch.absorbed = {{placed, day(3)}, {placed, day(3)}, {inboxRecord(item("q", "t")), day(3)}};
    QList<PendingActionsSnapshotItem> inbox;
    QList<TaskMergeRecord> ledger;
    auto cluster = batch;
    EXPECT_EQ(TaskHistoryOrganizer::undo(cluster, inbox, ledger, day(4)).restoredSchedules, 2);

    batch.placedBefore = QList<PlacedRecordSnapshot>{*placed.placementSnapshot(), *placed.placementSnapshot(),
                                                     *placed.placementSnapshot()};
    batch.createdGroups = QList<TaskGroupRecord>{
        TaskGroupRecord(u("group:1"), u("g"), {u("a"), u("b")}, TaskGroupRecord::Source::model, day(1), day(1)),
        TaskGroupRecord(u("group:2"), u("g"), {u("c"), u("d")}, TaskGroupRecord::Source::model, day(1), day(1))};
    const auto outcome = TaskHistoryOrganizer::undo(batch, inbox, ledger, day(4));
    EXPECT_EQ(outcome.restoredSchedules, 3);
    EXPECT_EQ(outcome.removedGroupIDs, QStringList({u("group:1"), u("group:2")}));

    HistoryOrganizerBatch neverApplied;
    EXPECT_EQ(TaskHistoryOrganizer::undo(neverApplied, inbox, ledger, day(4)).failedReason, u("本批次已经撤销或未应用"));
    EXPECT_FALSE(neverApplied.undoneAt);
}

TEST_F(ClusterApplyTest, RestorePreparedMovesTheUntouchedMembersToTheHead)
{
    auto applied = inbox;
    auto appliedLedger = ledger;
    const auto batch = *TaskHistoryOrganizer::apply(plan, applied, appliedLedger, u("B1"), applyTime).batch;

    // The apply never reached the stored inbox; one absorbed member was edited by the user.
    inbox[1] = inbox[1].applying(inbox[1].content(), true);
    const auto stored = inbox;
    const auto storedLedger = ledger;
    EXPECT_EQ(TaskHistoryOrganizer::restorePrepared(batch, inbox), 1);
    EXPECT_EQ(idsOf(inbox), QStringList({u("b"), u("a"), u("c"), u("x"), u("y")}));
    EXPECT_EQ(inbox[0], stored[1]);
    EXPECT_EQ(ledger, storedLedger);
    EXPECT_TRUE(batch.applied);
}

} // namespace
} // namespace vesk
