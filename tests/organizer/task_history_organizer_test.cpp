#include "core/organizer/task_history_organizer.h"

#include "organizer/organizer_records.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace organizertest;
using text::u;
using Location = TaskHistoryRecord::Location;

TaskIdentityVerdict alwaysSame(const TaskIdentityFields&, const TaskIdentityFields&)
{
    return TaskIdentityVerdict::same;
}

TaskHistoryOrganizer::Plan planOf(const QStringList& ids, const QList<TaskHistoryRecord>& records,
                                  const TaskHistoryOrganizer::Decider& decide = alwaysSame)
{
    return TaskHistoryOrganizer::plan({QStringLiteral("c1"), ids}, records, decide, day(30));
}

TEST(TaskHistoryOrganizerPlan, BlockedClustersHoldEveryMemberWithTheReason)
{
    auto pendingB = item("b", "整理周报");
    pendingB.status = QStringLiteral("pending");
    struct Case {
        const char* name;
        QStringList ids;
        QList<TaskHistoryRecord> records;
        QString reason;
        qsizetype held;
    };
    const QList<Case> cases{
        {"unknown ids", {u("x"), u("y")}, {inboxRecord(item("a", "整理周报"))}, u("簇内不足两条记录"), 0},
        {"one task named twice", {u("a"), u("a")}, {inboxRecord(item("a", "整理周报"))}, u("簇内不足两条记录"), 1},
        {"calendar member",
         {u("a"), u("b"), u("c")},
         {inboxRecord(item("a", "整理周报")), plannedRecord(item("b", "周会"), Location::inbox, 1, true),
          inboxRecord(item("c", "整理周报"))},
         u("成员「周会」来自外部日历，本批不处理"),
         3},
        {"archived calendar member gets the calendar text",
         {u("a"), u("b")},
         {inboxRecord(item("a", "整理周报")), plannedRecord(item("b", "周会"), Location::archive, 1, true)},
         u("成员「周会」来自外部日历，本批不处理"),
         2},
        {"planned member",
         {u("a"), u("b")},
         {inboxRecord(item("a", "整理周报")), plannedRecord(item("b", "写周报"), Location::scheduled, 1)},
         u("成员「写周报」已在日程或归档，本批不处理"),
         2},
        {"mixed statuses",
         {u("a"), u("b")},
         {inboxRecord(item("a", "整理周报")), inboxRecord(pendingB)},
         u("成员状态不一致（done、pending），保留待人工确认"),
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = planOf(c.ids, c.records);
        EXPECT_EQ(plan.blockedReason, c.reason);
        EXPECT_FALSE(plan.primary);
        EXPECT_FALSE(plan.mergedContent);
        EXPECT_TRUE(plan.absorbed.isEmpty());
        ASSERT_EQ(plan.held.size(), c.held);
        for (const auto& held : plan.held)
            EXPECT_EQ(held.reason, c.reason);
        EXPECT_EQ(plan.report.scanned, c.held);
        EXPECT_EQ(plan.report.kept, c.held);
        EXPECT_EQ(plan.report.merged, 0);
        EXPECT_FALSE(plan.report.primaryID);
        EXPECT_EQ(plan.report.held, plan.held);
    }
}

TEST(TaskHistoryOrganizerPlan, MembersAreHeldByRulesDeciderAndMergeConflicts)
{
    auto otherProject = item("b", "整理周报", 2);
    otherProject.projectID = u("财务");
    auto ownProject = item("a", "整理周报", 1);
    ownProject.projectID = u("研发");
    const auto different = [](const TaskIdentityFields&, const TaskIdentityFields&) { return TaskIdentityVerdict::different; };

    // A hard conflict is held with the rules' own text and never reaches the decider.
    int asked = 0;
    const auto counting = [&asked](const TaskIdentityFields&, const TaskIdentityFields&) {
        ++asked;
        return TaskIdentityVerdict::same;
    };
    auto plan = planOf({u("a"), u("b")}, {inboxRecord(ownProject), inboxRecord(otherProject)}, counting);
    ASSERT_EQ(plan.held.size(), 1);
    EXPECT_EQ(plan.held[0].reason, u("项目不同"));
    EXPECT_EQ(asked, 0);

    // Titles that only the model could relate stay apart with the built-in decider.
    plan = planOf({u("a"), u("b")}, {inboxRecord(item("a", "整理三月周报", 1)), inboxRecord(item("b", "准备季度评审", 2))},
                  TaskHistoryOrganizer::defaultDecider);
    ASSERT_EQ(plan.held.size(), 1);
    EXPECT_EQ(plan.held[0].reason, u("身份判定不确定"));

    plan = planOf({u("a"), u("b")}, {inboxRecord(item("a", "整理周报", 1)), inboxRecord(item("b", "整理周报", 2))}, different);
    ASSERT_EQ(plan.held.size(), 1);
    EXPECT_EQ(plan.held[0].reason, u("身份规则判定不是同一项"));

    // Both user-edited with different titles: a field conflict, nothing absorbed.
    auto editedA = item("a", "整理周报", 1);
    editedA.userEdited = true;
    auto editedB = item("b", "整理本周周报", 2);
    editedB.userEdited = true;
    plan = planOf({u("a"), u("b")}, {inboxRecord(editedA), inboxRecord(editedB)});
    ASSERT_EQ(plan.held.size(), 1);
    EXPECT_EQ(plan.held[0].reason, u("字段冲突（title），保留待人工确认"));
    EXPECT_TRUE(plan.primary);
    EXPECT_FALSE(plan.isMergeable());
    EXPECT_EQ(plan.blockedReason, u("没有可合并的成员"));
    EXPECT_EQ(plan.report.merged, 0);
    EXPECT_EQ(plan.report.kept, 2);
}

TEST(TaskHistoryOrganizerPlan, MergesIntoThePrimaryKeepingItsTexts)
{
    auto first = item("a", "整理周报", 1);
    auto second = item("b", "整理周报！", 2);
    second.detail = u("附上数据");
    second.deliverable = u("周报文档");
    second.relatedApp = u("飞书");
    auto third = item("c", "整理 周报", 3);
    third.recipientName = u("张三");

    const auto plan = planOf({u("b"), u("a"), u("c")}, {inboxRecord(second), inboxRecord(first), inboxRecord(third)},
                             TaskHistoryOrganizer::defaultDecider);
    ASSERT_TRUE(plan.primary);
    EXPECT_EQ(plan.primary->id(), u("a"));
    EXPECT_FALSE(plan.blockedReason);
    ASSERT_EQ(plan.absorbed.size(), 2);
    EXPECT_EQ(plan.absorbed[0].record.id(), u("b"));
    EXPECT_EQ(plan.absorbed[0].mergedAt, day(30));
    ASSERT_TRUE(plan.mergedContent);
    // The primary's own title, detail and deliverable stay, even where it has none; the other
    // fields are completed from both absorbed members in turn.
    EXPECT_EQ(plan.mergedContent->title, u("整理周报"));
    EXPECT_FALSE(plan.mergedContent->detail);
    EXPECT_FALSE(plan.mergedContent->deliverable);
    EXPECT_EQ(plan.mergedContent->relatedApp, u("飞书"));
    EXPECT_EQ(plan.mergedContent->recipientName, u("张三"));
    EXPECT_EQ(plan.report.absorbedTitles, QStringList({u("整理周报！"), u("整理 周报")}));
    ASSERT_EQ(plan.report.sources.size(), 2);
    EXPECT_EQ(plan.report.sources[0], TaskHistoryOrganizer::MergedSource::of(inboxRecord(second)));
    EXPECT_EQ(plan.report.scanned, 3);
    EXPECT_EQ(plan.report.merged, 2);
    EXPECT_EQ(plan.report.kept, 1);
    EXPECT_FALSE(plan.report.groupedTitles);
}

TEST(TaskHistoryOrganizerPrimary, RunsThenPlacementThenDateThenID)
{
    auto withArchivedOnly = item("z", "t", std::nullopt);
    withArchivedOnly.archivedAt = day(9);
    struct Case {
        const char* name;
        QList<TaskHistoryRecord> records;
        const char* primary;
    };
    const QList<Case> cases{
        {"an execution run beats an earlier creation", {inboxRecord(item("a", "t", 1)), inboxRecord(item("b", "t", 5), {u("run")})}, "b"},
        {"a placement beats an earlier creation",
         {inboxRecord(item("a", "t", 1)), plannedRecord(item("b", "t", 5), Location::scheduled, 8)},
         "b"},
        {"the earlier placement wins",
         {plannedRecord(item("a", "t", 1), Location::scheduled, 8), plannedRecord(item("b", "t", 5), Location::archive, 7)},
         "b"},
        {"the earlier creation wins", {inboxRecord(item("b", "t", 2)), inboxRecord(item("a", "t", 3))}, "b"},
        {"equal dates: the smaller id", {inboxRecord(item("b", "t", 2)), inboxRecord(item("a", "t", 2))}, "a"},
        {"any date beats none", {inboxRecord(item("a", "t", std::nullopt)), inboxRecord(withArchivedOnly)}, "z"},
        {"a full tie keeps the first", {inboxRecord(item("a", "t", 2)), inboxRecord(item("a", "u", 2))}, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TaskHistoryOrganizer::selectPrimaryID(c.records), u(c.primary));
    }
    EXPECT_EQ(TaskHistoryOrganizer::selectPrimary(cases.back().records)->title(), u("t"));
    EXPECT_FALSE(TaskHistoryOrganizer::selectPrimary({}));
}

TEST(TaskHistoryOrganizerFingerprint, DependsOnTheMembersTextsNotOnTheirOrderOrPlace)
{
    const auto a = inboxRecord(item("a", "整理周报", 1));
    const auto b = inboxRecord(item("b", "写周报", 2));
    const QString base = TaskHistoryOrganizer::fingerprint(u("c1"), {a, b});
    EXPECT_EQ(base.size(), 64);
    EXPECT_EQ(base, base.toLower());
    EXPECT_EQ(TaskHistoryOrganizer::fingerprint(u("c1"), {b, a}), base);

    auto moved = plannedRecord(b.item, Location::archive, 4);
    moved.executionRunIDs = {u("run")};
    EXPECT_EQ(TaskHistoryOrganizer::fingerprint(u("c1"), {a, moved}), base);
    auto emptyDetail = b;
    emptyDetail.item.detail = QString();
    EXPECT_EQ(TaskHistoryOrganizer::fingerprint(u("c1"), {a, emptyDetail}), base);
    auto subSecond = b;
    subSecond.item.createdAt = b.item.createdAt->addMSecs(400);
    EXPECT_EQ(TaskHistoryOrganizer::fingerprint(u("c1"), {a, subSecond}), base);

    auto done = b;
    done.item.status = QStringLiteral("skipped");
    EXPECT_NE(TaskHistoryOrganizer::fingerprint(u("c1"), {a, done}), base);
    EXPECT_NE(TaskHistoryOrganizer::fingerprint(u("c2"), {a, b}), base);
    EXPECT_NE(TaskHistoryOrganizer::fingerprint(u("c1"), {a}), base);
}

TEST(TaskHistoryOrganizerReport, SummaryLines)
{
    TaskHistoryOrganizer::Report report;
    report.scanned = 3;
    report.merged = 2;
    report.kept = 1;
    EXPECT_EQ(report.summaryLine(), u("扫描 3 · 合并 2 · 保留 1"));
    report.scanned = 5;
    report.merged = 1;
    report.groupedTitles = QStringList();
    report.removedScheduleIDs = QStringList{u("x"), u("y")};
    EXPECT_EQ(report.workstreamSummaryLine(), u("扫描 5 · 合并 1 · 日程移除 2"));
    report.groupedTitles = QStringList{u("甲"), u("乙")};
    report.independentTitles = QStringList{u("丙")};
    EXPECT_EQ(report.workstreamSummaryLine(), u("扫描 5 · 合并 1 · 任务组 2 · 独立 1 · 日程移除 2"));
}

} // namespace
} // namespace vesk
