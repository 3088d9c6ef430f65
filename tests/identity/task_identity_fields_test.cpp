#include "core/vision/task_identity_fields.h"

#include "core/base/text_units.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vesk {
namespace {

using text::u;

using Set = QSet<QString>;
using Opt = std::optional<QString>;

TaskIdentityFields make(const QString& title, Opt detail = {}, Opt account = {}, Opt environment = {}, Opt instanceDate = {})
{
    return TaskIdentityFields(u("id"), title, detail, {}, {}, {}, {}, account, environment, instanceDate, false, false);
}

TEST(TaskIdentityFieldsTest, Accounts)
{
    struct Case {
        const char* name;
        TaskIdentityFields fields;
        Set expected;
    };
    const Case cases[] = {
        {"explicit wins", make(u("账号：bob"), {}, u("Ops-Admin")), {u("opsadmin")}},
        {"empty explicit extracts", make(u("账号：ops_admin"), {}, u("")), {u("opsadmin")}},
        {"punctuation-only explicit", make(u("账号：bob"), {}, u("--")), {QString()}},
        {"after the word", make(u("切换账户 “release-bot” 再发布")), {u("releasebot")}},
        {"before the word", make(u("ops.admin 账户权限")), {u("opsadmin")}},
        {"e-mail in the detail", make(u("发邮件"), u("抄送 Alice.W@Example.com")), {u("alicewexamplecom")}},
        {"several", make(u("账号:alice 和 bob_2账号")), {u("alice"), u("bob2")}},
        {"none", make(u("整理周报")), {}},
        {"one character is not an account", make(u("账号 a")), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fields.accounts, c.expected) << c.name;
}

TEST(TaskIdentityFieldsTest, Environments)
{
    struct Case {
        const char* title;
        Opt detail;
        Opt environment;
        Set expected;
    };
    const Case cases[] = {
        {"部署到 PROD", {}, {}, {u("prod")}},
        {"灰度发布", {}, {}, {u("pre")}},
        {"测试环境和线上都要改", {}, {}, {u("test"), u("prod")}},
        {"uat 回归", {}, {}, {u("staging")}},
        {"devops 周报", {}, {}, {}},
        {"切到 dev 分支", {}, {}, {u("dev")}},
        {"发布", u("先在沙箱验证 QA"), {}, {u("sandbox"), u("test")}},
        {"production 发布", {}, u("Production"), {u("production")}}, // explicit values are not mapped
        {"Production 发布", {}, {}, {u("prod")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(make(u(c.title), c.detail, {}, c.environment).environments, c.expected) << c.title;
}

TEST(TaskIdentityFieldsTest, InstanceDates)
{
    struct Case {
        const char* title;
        Opt detail;
        Opt instanceDate;
        Set expected;
    };
    const Case cases[] = {
        {"2024-03-05 复盘", {}, {}, {u("20240305")}},
        {"3/5 周报", {}, {}, {u("35")}},
        {"3月5日 周报", {}, {}, {u("3月5日")}},
        {"下周一评审", {}, {}, {u("下周一")}},
        {"周报", {}, {}, {}},
        {"今天和星期三都要跟进", {}, {}, {u("今天"), u("星期三")}},
        {"周报", u("2024-03-05 之前交"), {}, {}}, // the detail is never searched for dates
        {"2024-03-05 复盘", {}, u("2024-03-05"), {u("2024-03-05")}}, // explicit value kept as written
        {"2024-03-05 复盘", {}, u(""), {u("20240305")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(make(u(c.title), c.detail, {}, {}, c.instanceDate).instanceDates, c.expected) << c.title;
}

TEST(TaskIdentityFieldsTest, CopiesTextsAndFlagsAndIsDeterministic)
{
    const TaskIdentityFields a(u("t1"), u(" 标题 "), u(""), u("表"), u("P-1"), u("老王"), u("写周报"), {}, {}, {}, true, true);
    EXPECT_EQ(a.id, u("t1"));
    EXPECT_EQ(a.title, u(" 标题 "));
    EXPECT_EQ(a.detail, u(""));
    EXPECT_EQ(a.deliverable, u("表"));
    EXPECT_EQ(a.projectID, u("P-1"));
    EXPECT_EQ(a.recipientName, u("老王"));
    EXPECT_EQ(a.sourceTaskName, u("写周报"));
    EXPECT_TRUE(a.userEdited);
    EXPECT_TRUE(a.explicitNewInstance);
    EXPECT_EQ(TaskIdentityFields::searchText(u("标题"), u("")), u("标题 "));
    EXPECT_EQ(TaskIdentityFields::searchText(u("标题"), std::nullopt), u("标题"));

    const TaskIdentityFields b(u("t1"), u(" 标题 "), u(""), u("表"), u("P-1"), u("老王"), u("写周报"), {}, {}, {}, true, true);
    EXPECT_EQ(a, b);
}

TEST(TaskIdentityFieldsTest, ExtractsFromManyThreadsAtOnce)
{
    const QString title = u("账号：ops_admin 在 2024-03-05 部署到 prod");
    const TaskIdentityFields expected = make(title);
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 50; ++n) {
                if (!(make(title) == expected))
                    ++mismatches;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(expected.accounts, (Set{u("opsadmin")}));
    EXPECT_EQ(expected.instanceDates, (Set{u("20240305")}));
    EXPECT_EQ(expected.environments, (Set{u("prod")}));
}

} // namespace
} // namespace vesk
