#include "core/identity/task_identity_rules.h"

#include "core/base/text_units.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using RuleVerdict = TaskIdentityRules::Verdict;
using C = TaskIdentityRules::Conflict;
using Sig = TaskIdentityRules::Signal;
using Opt = std::optional<QString>;

using text::u;

struct Side {
    const char* title = "";
    Opt deliverable = {};
    Opt projectID = {};
    Opt recipientName = {};
    Opt sourceTaskName = {};
    Opt account = {};
    Opt environment = {};
    Opt instanceDate = {};
    bool explicitNewInstance = false;

    TaskIdentityFields fields(const char* id) const
    {
        return TaskIdentityFields(u(id), u(title), {}, deliverable, projectID, recipientName, sourceTaskName, account,
                                  environment, instanceDate, false, explicitNewInstance);
    }
};

TEST(TaskIdentityRulesTest, PairsAndVerdicts)
{
    struct Case {
        const char* name;
        Side a;
        Side b;
        RuleVerdict verdict;
        std::optional<C> conflict;
        std::set<Sig> signalSet;
        const char* reason;
    };
    const Case cases[] = {
        {"explicit new instance beats equal titles", {.title = "整理周报", .explicitNewInstance = true}, {.title = "整理周报"},
         RuleVerdict::different, C::explicitNewInstance, {}, "明确要求新建独立一项"},
        {"project keys equal", {.title = "整理周报", .projectID = u("P-1")}, {.title = "整理 周报", .projectID = u("p1")}, RuleVerdict::same,
         std::nullopt, {Sig::exactTitle}, "通过硬冲突检查后标题归一化相同"},
        {"project differs", {.title = "整理周报", .projectID = u("P-1")}, {.title = "整理周报", .projectID = u("P-2")}, RuleVerdict::different,
         C::project, {}, "项目不同"},
        {"one project missing", {.title = "整理周报", .projectID = u("P-1")}, {.title = "整理周报"}, RuleVerdict::same, std::nullopt,
         {Sig::exactTitle}, "通过硬冲突检查后标题归一化相同"},
        {"punctuation-only project", {.title = "整理周报", .projectID = u("--")}, {.title = "整理周报", .projectID = u("P-2")}, RuleVerdict::same,
         std::nullopt, {Sig::exactTitle}, "通过硬冲突检查后标题归一化相同"},
        {"accounts compared as whole sets", {.title = "账号:alice 发布"}, {.title = "账号:alice 和 bob账号 发布"}, RuleVerdict::different,
         C::account, {}, "账号不同"},
        {"one side without accounts", {.title = "发布"}, {.title = "账号:alice 发布"}, RuleVerdict::needsSemantic, std::nullopt, {},
         "本地无硬冲突，需要语义判断"},
        {"environments compared as whole sets", {.title = "测试环境和线上都改配置"}, {.title = "线上改配置"}, RuleVerdict::different,
         C::environment, {}, "环境不同"},
        {"explicit environment not mapped", {.title = "发布", .environment = u("Production")}, {.title = "production 发布"},
         RuleVerdict::different, C::environment, {}, "环境不同"},
        {"recipient differs", {.title = "发周报", .recipientName = u("老王")}, {.title = "发周报", .recipientName = u("老李")},
         RuleVerdict::different, C::recipient, {}, "收件人不同"},
        {"date mentions compared as strings", {.title = "3/5 周报"}, {.title = "3月5日 周报"}, RuleVerdict::different, C::dateOrCycle, {},
         "日期或周期实例不同"},
        {"one-sided date", {.title = "2024-03-05 复盘"}, {.title = "复盘会议"}, RuleVerdict::needsSemantic, std::nullopt,
         {Sig::oneSidedDateOrCycle}, "本地无硬冲突，需要语义判断"},
        {"one-sided cycle", {.title = "每周周报"}, {.title = "周报"}, RuleVerdict::needsSemantic, std::nullopt, {Sig::oneSidedDateOrCycle},
         "本地无硬冲突，需要语义判断"},
        {"cycle alias by substring", {.title = "biweekly sync"}, {.title = "weekly sync"}, RuleVerdict::different, C::dateOrCycle, {},
         "日期或周期实例不同"},
        {"only biweekly", {.title = "每两周同步"}, {.title = "每双周同步"}, RuleVerdict::needsSemantic, std::nullopt, {},
         "本地无硬冲突，需要语义判断"},
        {"same title despite different deliverables", {.title = "整理 周报！", .deliverable = u("周报")},
         {.title = "整理周报", .deliverable = u("季度预算表")}, RuleVerdict::same, std::nullopt, {Sig::exactTitle, Sig::deliverableDifference},
         "通过硬冲突检查后标题归一化相同"},
        {"contained deliverable is no difference", {.title = "写周报", .deliverable = u("周报")},
         {.title = "整理周报", .deliverable = u("周报初稿")}, RuleVerdict::needsSemantic, std::nullopt, {}, "本地无硬冲突，需要语义判断"},
        {"deliverable difference as a signal", {.title = "写周报", .deliverable = u("周报")},
         {.title = "整理预算", .deliverable = u("预算表")}, RuleVerdict::needsSemantic, std::nullopt, {Sig::deliverableDifference},
         "交付物不同，仅作为信号，需要语义判断"},
        {"empty title with shared source", {.title = "！！", .sourceTaskName = u("写周报")},
         {.title = "整理周报", .sourceTaskName = u("写 周报")}, RuleVerdict::needsSemantic, std::nullopt, {Sig::sharedSource},
         "标题为空，依据不足"},
        {"hard conflict keeps only the shared source",
         {.title = "2024-03-05 整理周报", .deliverable = u("周报"), .projectID = u("a"), .sourceTaskName = u("写周报")},
         {.title = "整理周报", .deliverable = u("预算表"), .projectID = u("b"), .sourceTaskName = u("写周报")}, RuleVerdict::different, C::project,
         {Sig::sharedSource}, "项目不同"},
        {"explicit instance date differs from extracted", {.title = "复盘", .instanceDate = u("2024-03-05")},
         {.title = "2024-03-05 复盘"}, RuleVerdict::different, C::dateOrCycle, {}, "日期或周期实例不同"},
    };
    for (const auto& c : cases) {
        const auto a = c.a.fields("a");
        const auto b = c.b.fields("b");
        const auto forward = TaskIdentityRules::assess(a, b);
        EXPECT_EQ(forward.verdict, c.verdict) << c.name;
        EXPECT_EQ(forward.conflict, c.conflict) << c.name;
        EXPECT_EQ(forward.signalSet, c.signalSet) << c.name;
        EXPECT_EQ(forward.reason, u(c.reason)) << c.name;
        EXPECT_EQ(forward.isHardConflict(), c.verdict == RuleVerdict::different) << c.name;
        EXPECT_EQ(TaskIdentityRules::assess(b, a), forward) << c.name << " (symmetric)";
    }
}

TEST(TaskIdentityRulesTest, DerivedProperties)
{
    const TaskIdentityRules::Assessment related{RuleVerdict::needsSemantic, std::nullopt, {Sig::deliverableDifference}, QString()};
    EXPECT_TRUE(related.suggestsRelated());
    EXPECT_TRUE(related.deliverableDiffers());
    const TaskIdentityRules::Assessment same{RuleVerdict::same, std::nullopt, {Sig::exactTitle, Sig::deliverableDifference}, QString()};
    EXPECT_FALSE(same.suggestsRelated());
    EXPECT_FALSE(same.isHardConflict());
    EXPECT_EQ(TaskIdentityRules::cycles(u("每周 Weekly 同步, 每年盘点")), (std::set<QString>{u("weekly"), u("yearly")}));
    EXPECT_EQ(TaskIdentityRules::version, u("task-identity-rules-v1"));
    EXPECT_EQ(toRaw(C::dateOrCycle), u("dateOrCycle"));
    EXPECT_EQ(toRaw(Sig::oneSidedDateOrCycle), u("oneSidedDateOrCycle"));
    EXPECT_EQ(toRaw(RuleVerdict::needsSemantic), u("needsSemantic"));
}

} // namespace
} // namespace vesk
