#include "core/organizer/history_organizer_batch.h"
#include "core/organizer/task_history_organizer.h"

#include "organizer/organizer_records.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace organizertest;
using text::u;
using Location = TaskHistoryRecord::Location;
using Relation = TaskHistoryRelation;

const QDateTime planTime = day(50);

ConfirmedHistoryWorkstream workstream(QList<TaskHistoryWorkstreamMember> members, const char* title = "invoice")
{
    return {QStringLiteral("workstream:1"), u(title), std::move(members)};
}

PendingActionsSnapshotItem inProject(const char* id, const char* title, const char* project, int createdDay = 0)
{
    auto i = item(id, title, createdDay);
    i.projectID = u(project);
    return i;
}

QStringList heldReasons(const QList<TaskHistoryOrganizer::Held>& held)
{
    QStringList reasons;
    for (const auto& h : held)
        reasons.append(h.id + QLatin1Char(':') + h.reason);
    return reasons;
}

QStringList recordIDs(const QList<TaskHistoryRecord>& records)
{
    QStringList ids;
    for (const auto& r : records)
        ids.append(r.id());
    return ids;
}

TEST(TaskHistoryWorkstreamPlan, MergesSameMembersGroupsRelatedAndListsRemovals)
{
    // s1 (the primary, with a run), s2 in the archive without a source, s3 in the inbox with another
    // title, s4 in another project; r1, r2 related; i1 independent.
    auto archived = plannedRecord(item("s2", "修复 invoice 导出", 2), Location::archive, 3, false, QString());
    const QList<TaskHistoryRecord> records{
        inboxRecord(item("s1", "修复 invoice 导出", 1), {u("run")}), archived,
        inboxRecord(item("s3", "invoice 导出报错排查", 4)), inboxRecord(inProject("s4", "修复 invoice 导出", "billing", 5)),
        inboxRecord(item("r1", "验证 invoice 邮件", 6)),       inboxRecord(item("r2", "检查 invoice 模板", 7)),
        inboxRecord(item("i1", "发送 invoice 给客户", 8)),     inboxRecord(item("other", "无关", 9))};
    auto primaryProject = records[0];
    primaryProject.item.projectID = u("accounting");
    QList<TaskHistoryRecord> withProject = records;
    withProject[0] = primaryProject;
    const auto plan = TaskHistoryOrganizer::planWorkstream(
        workstream({{u("s1"), Relation::same}, {u("s2"), Relation::same}, {u("s3"), Relation::same}, {u("s4"), Relation::same},
                    {u("r1"), Relation::related}, {u("s1"), Relation::related}, {u("r2"), Relation::related},
                    {u("i1"), Relation::independent}}),
        withProject, planTime);

    ASSERT_TRUE(plan.primary);
    EXPECT_EQ(plan.primary->id(), u("s1"));
    ASSERT_EQ(plan.absorbed.size(), 2); // s3's titles differ, yet nothing rules it out: merged without a decider
    EXPECT_EQ(plan.absorbed[1].record.id(), u("s3"));
    EXPECT_EQ(plan.absorbed[0].mergedAt, planTime);
    EXPECT_EQ(heldReasons(plan.held), QStringList{u("s4:项目不同")});
    EXPECT_EQ(recordIDs(plan.related), QStringList({u("r1"), u("r2")}));
    EXPECT_EQ(recordIDs(plan.independent), QStringList{u("i1")});
    ASSERT_TRUE(plan.group);
    EXPECT_EQ(plan.group->id, TaskHistoryOrganizer::groupID(u("workstream:1"), {u("r2"), u("r1")}));
    EXPECT_EQ(plan.group->title, u("invoice"));
    EXPECT_EQ(plan.group->memberIDs, QStringList({u("r1"), u("r2")}));
    EXPECT_EQ(plan.group->createdAt, planTime);
    ASSERT_EQ(plan.removals.size(), 1);
    EXPECT_EQ(plan.removals[0], *archived.placementSnapshot());
    EXPECT_EQ(plan.removals[0].source, QString());
    EXPECT_EQ(plan.mergedContent->title, u("修复 invoice 导出"));
    EXPECT_TRUE(plan.isApplicable());
    EXPECT_FALSE(plan.blockedReason);
    EXPECT_EQ(plan.keptCount(), 1 + 2 + 1 + 1);

    const auto& report = plan.report;
    EXPECT_EQ(report.scanned, 7);
    EXPECT_EQ(report.merged, 2);
    EXPECT_EQ(report.kept, 5);
    EXPECT_EQ(report.groupedTitles, QStringList({u("验证 invoice 邮件"), u("检查 invoice 模板")}));
    EXPECT_EQ(report.independentTitles, QStringList{u("发送 invoice 给客户")});
    EXPECT_EQ(report.removedScheduleIDs, QStringList{u("s2")});
    EXPECT_EQ(report.createdGroupID, plan.group->id);
}

TEST(TaskHistoryWorkstreamPlan, HoldsAndBlockedPlans)
{
    auto pending = item("s2", "修复 invoice 导出", 2);
    pending.status = QStringLiteral("pending");
    auto accepted = item("s1", "修复 invoice 导出", 1);
    accepted.status = QStringLiteral("accepted");
    const TaskHistoryRecord calendarSame = plannedRecord(item("c1", "invoice 周会", 3), Location::scheduled, 4, true);
    const TaskHistoryRecord calendarIndependent = plannedRecord(item("c2", "invoice 日历", 3), Location::scheduled, 4, true);

    // Mixed statuses: no primary, blocked, and the related members still get their group.
    auto plan = TaskHistoryOrganizer::planWorkstream(
        workstream({{u("s1"), Relation::same}, {u("s2"), Relation::same}, {u("c1"), Relation::same}, {u("r1"), Relation::related},
                    {u("r2"), Relation::related}, {u("c2"), Relation::independent}},
                   ""),
        {inboxRecord(accepted), inboxRecord(pending), calendarSame, inboxRecord(item("r1", "a", 5)),
         inboxRecord(item("r2", "b", 6)), calendarIndependent},
        planTime);
    EXPECT_EQ(heldReasons(plan.held),
              QStringList({u("c1:成员「invoice 周会」来自外部日历，保留原条目"), u("c2:成员「invoice 日历」来自外部日历，保留原条目"),
                           u("s1:同一项成员状态不一致（accepted、pending），保留待人工确认"),
                           u("s2:同一项成员状态不一致（accepted、pending），保留待人工确认")}));
    EXPECT_FALSE(plan.primary);
    EXPECT_FALSE(plan.mergedContent);
    EXPECT_EQ(plan.blockedReason, u("没有可合并的同一项成员"));
    EXPECT_FALSE(plan.isApplicable());
    ASSERT_TRUE(plan.group);
    EXPECT_EQ(plan.group->title, u("任务组"));
    EXPECT_EQ(plan.groupTitle, QString());
    EXPECT_EQ(plan.report.createdGroupID, plan.group->id);
    EXPECT_EQ(recordIDs(plan.independent), QStringList{u("c2")}); // held and still independent

    // Fewer than two records.
    plan = TaskHistoryOrganizer::planWorkstream(workstream({{u("r1"), Relation::related}, {u("gone"), Relation::same}}),
                                                {inboxRecord(item("r1", "a"))}, planTime);
    EXPECT_EQ(plan.blockedReason, u("工作流内不足两条记录"));
    EXPECT_EQ(heldReasons(plan.held), QStringList{u("r1:工作流内不足两条记录")});
    EXPECT_EQ(recordIDs(plan.related), QStringList{u("r1")});
    EXPECT_EQ(plan.report.scanned, 1);
    EXPECT_EQ(plan.report.kept, 1);
    EXPECT_FALSE(plan.group);

    // Related members in conflict: with a primary only the pairwise check speaks; without one the
    // first related member is the anchor, and a member can be held twice.
    const QList<TaskHistoryRecord> related{inboxRecord(inProject("A", "甲", "p1")), inboxRecord(inProject("B", "乙", "p2")),
                                           inboxRecord(item("C", "丙")), inboxRecord(item("S", "主任务"))};
    plan = TaskHistoryOrganizer::planWorkstream(
        workstream({{u("S"), Relation::same}, {u("A"), Relation::related}, {u("B"), Relation::related}, {u("C"), Relation::related}}),
        related, planTime);
    EXPECT_EQ(heldReasons(plan.held), QStringList{u("B:与组内成员「甲」存在硬实例冲突，不归入同一个任务组")});
    EXPECT_EQ(plan.group->memberIDs, QStringList({u("A"), u("C")}));
    EXPECT_EQ(plan.blockedReason, u("没有可合并的同一项成员")); // a single same member absorbs nothing

    plan = TaskHistoryOrganizer::planWorkstream(
        workstream({{u("A"), Relation::related}, {u("B"), Relation::related}, {u("C"), Relation::related}}), related, planTime);
    EXPECT_EQ(heldReasons(plan.held), QStringList({u("B:与工作流其它成员存在硬实例冲突，不归入同一个任务组"),
                                                   u("B:与组内成员「甲」存在硬实例冲突，不归入同一个任务组")}));
    EXPECT_EQ(plan.keptCount(), 2 + 2);
}

TEST(TaskHistoryWorkstreamPlan, GroupIDIgnoresOrderButNotRepeats)
{
    const QString id = TaskHistoryOrganizer::groupID(u("w"), {u("b"), u("a")});
    EXPECT_EQ(id, TaskHistoryOrganizer::groupID(u("w"), {u("a"), u("b")}));
    EXPECT_EQ(id.size(), 22);
    EXPECT_TRUE(id.startsWith(u("group:")));
    EXPECT_NE(id, TaskHistoryOrganizer::groupID(u("w"), {u("a"), u("b"), u("b")}));
    EXPECT_NE(id, TaskHistoryOrganizer::groupID(u("v"), {u("a"), u("b")}));
}

class WorkstreamApplyTest : public ::testing::Test {
protected:
    TaskHistoryOrganizer::WorkstreamPlan planOf(const QList<TaskHistoryRecord>& records, QList<TaskHistoryWorkstreamMember> members)
    {
        return TaskHistoryOrganizer::planWorkstream(workstream(std::move(members)), records, planTime);
    }

    TaskHistoryOrganizer::WorkstreamApplyOutcome apply(const TaskHistoryOrganizer::WorkstreamPlan& plan)
    {
        return TaskHistoryOrganizer::applyWorkstream(plan, inbox, ledger, u("B1"), day(51));
    }

    QList<PendingActionsSnapshotItem> inbox;
    QList<TaskMergeRecord> ledger{{u("q"), u("p"), u("organize:workstream:1:B1"), u("t"), std::nullopt, day(1)},
                                  {u("r"), u("p"), u("manual"), u("t"), std::nullopt, day(1)}};
};

TEST_F(WorkstreamApplyTest, InboxPrimaryAbsorbsAndTheOthersStayAsTheyWere)
{
    auto heldMember = inProject("h", "修复 invoice 导出", "billing", 4);
    const QList<TaskHistoryRecord> records{inboxRecord(inProject("s1", "修复 invoice 导出", "accounting", 1), {u("run")}),
                                           inboxRecord(item("s2", "修复 invoice 导出", 2)), inboxRecord(heldMember),
                                           inboxRecord(item("r1", "验证 invoice", 5)), inboxRecord(item("r2", "检查 invoice", 6)),
                                           inboxRecord(item("i1", "发送 invoice", 7))};
    const auto plan = planOf(records, {{u("s1"), Relation::same}, {u("s2"), Relation::same}, {u("h"), Relation::same},
                                       {u("r1"), Relation::related}, {u("r2"), Relation::related}, {u("i1"), Relation::independent}});
    ASSERT_EQ(plan.held.size(), 1);
    inbox = {item("x", "别的"), records[3].item, records[1].item, records[0].item, heldMember, records[4].item, records[5].item};
    const auto before = inbox;

    const auto outcome = apply(plan);
    ASSERT_TRUE(outcome.applied);
    const auto& batch = *outcome.batch;
    const auto merged = records[0].item.applying(*plan.mergedContent, false);
    EXPECT_EQ(inbox, QList<PendingActionsSnapshotItem>({before[0], before[1], merged, heldMember, before[5], before[6]}));
    EXPECT_EQ(batch.inboxBefore, before.mid(1));
    EXPECT_EQ(batch.inboxAfter, inbox.mid(1));
    const TaskMergeRecord mapping{u("s2"), u("s1"), u("organize:workstream:1:B1"), u("修复 invoice 导出"), std::nullopt, day(51)};
    EXPECT_EQ(ledger, QList<TaskMergeRecord>({{u("r"), u("p"), u("manual"), u("t"), std::nullopt, day(1)}, mapping}));
    EXPECT_EQ(batch.mappings, QList<TaskMergeRecord>{mapping});
    EXPECT_EQ(batch.placedBefore, QList<PlacedRecordSnapshot>());
    EXPECT_EQ(batch.createdGroups, QList<TaskGroupRecord>{*plan.group});
    EXPECT_EQ(batch.groupAssignments, (QMap<QString, QString>{{u("r1"), plan.group->id}, {u("r2"), plan.group->id}}));
    EXPECT_EQ(batch.clusterID, u("workstream:1"));
    EXPECT_TRUE(batch.applied);
    EXPECT_EQ(batch.appliedAt, day(51));
    // The held record is not part of the fingerprint.
    EXPECT_EQ(batch.fingerprint, TaskHistoryOrganizer::workstreamFingerprint(
                                     u("workstream:1"), {records[0], records[1], records[3], records[4], records[5]}));

    // The cluster undo takes it back, reporting the group for the caller to remove.
    auto undone = batch;
    const auto undo = TaskHistoryOrganizer::undo(undone, inbox, ledger, day(52));
    EXPECT_EQ(undo.removedGroupIDs, QStringList{plan.group->id});
    EXPECT_EQ(inbox.mid(0, 6), before.mid(1));
}

TEST_F(WorkstreamApplyTest, PlanItemsAndRefusals)
{
    const auto placedPrimary = plannedRecord(item("s1", "修复 invoice 导出", 1), Location::scheduled, 2);
    const auto placedAbsorbed = plannedRecord(item("s2", "修复 invoice 导出", 3), Location::unscheduled, 4);
    const auto inboxAbsorbed = inboxRecord(item("s3", "修复 invoice 导出", 5));
    const QList<TaskHistoryWorkstreamMember> sameThree{{u("s1"), Relation::same}, {u("s2"), Relation::same}, {u("s3"), Relation::same}};
    const auto plan = planOf({placedPrimary, placedAbsorbed, inboxAbsorbed}, sameThree);
    ASSERT_EQ(plan.primary->id(), u("s1"));

    // The primary lives on the plan: the absorbed inbox item leaves, nothing enters.
    inbox = {item("x", "别的"), inboxAbsorbed.item};
    auto outcome = apply(plan);
    ASSERT_TRUE(outcome.applied);
    EXPECT_EQ(inbox, QList<PendingActionsSnapshotItem>{item("x", "别的")});
    EXPECT_EQ(outcome.batch->inboxAfter, QList<PendingActionsSnapshotItem>());
    EXPECT_EQ(outcome.batch->placedBefore, QList<PlacedRecordSnapshot>{*placedAbsorbed.placementSnapshot()});
    EXPECT_EQ(outcome.batch->mappings.size(), 2);

    // Every member on the plan: applied through the removal alone.
    inbox = {item("x", "别的")};
    outcome = apply(plan);
    ASSERT_TRUE(outcome.applied);
    EXPECT_TRUE(outcome.batch->inboxBefore.isEmpty());
    EXPECT_EQ(inbox, QList<PendingActionsSnapshotItem>{item("x", "别的")});

    // Refusals leave inbox and ledger as they came.
    auto unreachable = planOf({inboxRecord(item("s1", "修复 invoice 导出", 1)), inboxRecord(item("s2", "修复 invoice 导出", 2))},
                              sameThree);
    auto noReason = plan;
    noReason.absorbed.clear();
    noReason.blockedReason.reset();
    auto groupOnly = planOf({inboxRecord(item("r1", "a")), inboxRecord(item("r2", "b"))},
                            {{u("r1"), Relation::related}, {u("r2"), Relation::related}});
    struct Case {
        const char* name;
        TaskHistoryOrganizer::WorkstreamPlan plan;
        QString reason;
    };
    const QList<Case> cases{{"no member within reach", unreachable, u("工作流成员不在收件箱或日程里")},
                            {"nothing absorbed, no reason", noReason, u("没有可应用的工作流整理")},
                            {"a group alone", groupOnly, u("没有可合并的同一项成员")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inbox = {item("x", "别的")};
        const auto ledgerBefore = ledger;
        const auto refused = apply(c.plan);
        EXPECT_FALSE(refused.applied);
        EXPECT_FALSE(refused.batch);
        EXPECT_EQ(refused.blockedReason, c.reason);
        EXPECT_EQ(inbox, QList<PendingActionsSnapshotItem>{item("x", "别的")});
        EXPECT_EQ(ledger, ledgerBefore);
    }
}

} // namespace
} // namespace vesk
