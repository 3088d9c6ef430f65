#include "core/inbox/task_merge_policy.h"

#include "inbox/inbox_fixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::body;
using test::u;
using Content = IncrementalSuggestionMerge::Content;

Content primaryBody()
{
    Content c = body("Weekly report", "action");
    c.priority = 3;
    c.confidence = 0.6;
    c.detail = u("短说明");
    c.sourceTaskName = u("写周报");
    c.projectID = u("P1");
    c.acceptanceCriteria = QStringList{u("a"), u("b")};
    return c;
}

Content absorbedBody()
{
    Content c = body("周报初稿", "communication");
    c.priority = 1;
    c.confidence = 0.9;
    c.detail = u("更长一些的说明");
    c.deliverable = u("周报");
    c.sourceTaskName = u("整理周报");
    c.relatedApp = u("Word");
    c.recipientName = u("老王");
    c.acceptanceCriteria = QStringList{u("b "), u("c")};
    return c;
}

TEST(TaskMergePolicyTest, FieldRulesByWhoEdited)
{
    struct Case {
        const char* name;
        bool primaryEdited;
        bool absorbedEdited;
        const char* actionType;
        const char* detail;
        const char* sourceTaskName;
    };
    const Case cases[] = {
        {"nobody edited", false, false, "communication", "更长一些的说明", "整理周报"},
        {"only the absorbed edited", false, true, "communication", "更长一些的说明", "整理周报"},
        {"only the primary edited", true, false, "action", "短说明", "写周报"},
    };
    for (const auto& c : cases) {
        const TaskMergeOutcome outcome = TaskMergePolicy::merge(primaryBody(), c.primaryEdited, absorbedBody(), c.absorbedEdited);
        ASSERT_TRUE(outcome.isMerged()) << c.name;
        const Content& merged = *outcome.merged();
        EXPECT_EQ(merged.title, u("Weekly report")) << c.name;
        EXPECT_EQ(merged.actionType, u(c.actionType)) << c.name;
        EXPECT_EQ(merged.detail, u(c.detail)) << c.name;
        EXPECT_EQ(merged.sourceTaskName, u(c.sourceTaskName)) << c.name;
        EXPECT_EQ(merged.deliverable, u("周报")) << c.name;   // the primary has none
        EXPECT_EQ(merged.relatedApp, u("Word")) << c.name;
        EXPECT_EQ(merged.projectID, u("P1")) << c.name;
        EXPECT_EQ(merged.recipientName, u("老王")) << c.name;
        EXPECT_EQ(merged.priority, 1) << c.name;
        EXPECT_DOUBLE_EQ(merged.confidence, 0.9) << c.name;
        EXPECT_EQ(merged.acceptanceCriteria, (QStringList{u("b "), u("c"), u("a")})) << c.name;
        EXPECT_EQ(merged.confirmationNotes, std::nullopt) << c.name;
    }
}

TEST(TaskMergePolicyTest, ConflictsOnlyWhenBothEdited)
{
    struct Case {
        const char* name;
        std::function<void(Content& primary, Content& absorbed)> change;
        QStringList conflicts;
    };
    const QList<Case> cases = {
        {"titles that normalise equal", [](Content& p, Content& a) {
             p.title = u("Weekly report");
             a.title = u("weekly-report ");
             a.actionType = p.actionType;
             a.sourceTaskName = p.sourceTaskName;
             a.relatedApp.reset();
             a.recipientName.reset();
             a.detail.reset();
             a.deliverable.reset();
         }, {}},
        {"everything differs", [](Content& p, Content& a) {
             p.deliverable = u("报告");
             p.recipientName = u("老李");
             p.recipientReason = u("负责人");
             a.recipientReason = u("审批人");
             p.relatedApp = u("Excel");
             a.projectID = u("P2");
         },
         {u("title"), u("detail"), u("deliverable"), u("projectID"), u("recipientName"), u("recipientReason"),
          u("sourceTaskName"), u("relatedApp"), u("actionType")}},
        {"action types differing only in case", [](Content& p, Content& a) {
             a = p;
             a.actionType = u("Action");
         }, {u("actionType")}},
        {"title and related app", [](Content& p, Content& a) {
             a = p;
             a.title = u("月报");
             p.relatedApp = u("Excel");
             a.relatedApp = u("Word");
         }, {u("title"), u("relatedApp")}},
        {"a blank text never conflicts", [](Content& p, Content& a) {
             a = p;
             a.detail = u("  ！ ");
         }, {}},
    };
    for (const auto& c : cases) {
        Content primary = primaryBody();
        Content absorbed = absorbedBody();
        c.change(primary, absorbed);
        const TaskMergeOutcome outcome = TaskMergePolicy::merge(primary, true, absorbed, true);
        if (c.conflicts.isEmpty()) {
            ASSERT_TRUE(outcome.isMerged()) << c.name;
            EXPECT_EQ(outcome.merged()->title, primary.title) << c.name;
            EXPECT_EQ(outcome.merged()->detail, primary.detail ? primary.detail : absorbed.detail) << c.name;
        } else {
            ASSERT_FALSE(outcome.isMerged()) << c.name;
            EXPECT_EQ(outcome.conflict()->fields, c.conflicts) << c.name;
        }
        // One side alone never checks for conflicts.
        EXPECT_TRUE(TaskMergePolicy::merge(primary, true, absorbed, false).isMerged()) << c.name;
    }

    Content noLists = primaryBody();
    noLists.acceptanceCriteria = QStringList{};
    Content otherNoLists = absorbedBody();
    otherNoLists.acceptanceCriteria.reset();
    EXPECT_EQ(TaskMergePolicy::merge(noLists, false, otherNoLists, false).merged()->acceptanceCriteria, std::nullopt);
}

} // namespace
} // namespace vesk
