#include "core/inbox/suggestion_resolution.h"

#include "inbox/inbox_fixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::u;
using R = SuggestionResolution;

const QDateTime ten = QDateTime(QDate(2025, 1, 6), QTime(10, 0), Qt::UTC);

TaskIdentityFields planItem(const char* title, std::optional<QString> detail = std::nullopt)
{
    // Arrives with sets of its own; the rule rebuilds them from the texts.
    TaskIdentityFields fields(u("plan-1"), u(title), std::move(detail), std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, u("someone@example.com"), u("prod"), u("2025-01-01"), true, false);
    return fields;
}

R::Candidate candidate(const char* id, const char* title)
{
    return R::Candidate{u(id), u(title), std::nullopt, std::nullopt, std::nullopt, std::nullopt, ten, false};
}

TEST(SuggestionResolutionTest, MatchingSuggestions)
{
    struct Case {
        const char* name;
        R::Candidate candidate;
        TaskIdentityFields item;
        std::optional<QDateTime> itemCreatedAt;
        bool resolved;
    };
    R::Candidate flagged = candidate("c", "发送周报");
    flagged.explicitNewInstance = true;
    R::Candidate project = candidate("c", "发送周报");
    project.projectID = u("Alpha");
    TaskIdentityFields itemProject = planItem("发送周报");
    itemProject.projectID = u("alpha!");
    TaskIdentityFields itemOtherProject = planItem("发送周报");
    itemOtherProject.projectID = u("Beta");
    R::Candidate deliverable = candidate("c", "发送周报");
    deliverable.deliverable = u("周报");
    TaskIdentityFields itemSummary = planItem("发送周报");
    itemSummary.deliverable = u("周报汇总");
    TaskIdentityFields itemBudget = planItem("发送周报");
    itemBudget.deliverable = u("预算表");
    R::Candidate prod = candidate("c", "发布版本");
    prod.detail = u("部署到生产");
    R::Candidate noCreation = candidate("c", "发送周报");
    noCreation.createdAt.reset();

    const Case cases[] = {
        {"same title up to case, spacing and punctuation", candidate("c", "发送 周报！"), planItem("发送周报"), ten, true},
        {"different title key", candidate("c", "发送周报草稿"), planItem("发送周报"), ten, false},
        {"explicit new instance", flagged, planItem("发送周报"), ten, false},
        {"item titled with punctuation only", candidate("c", "！！"), planItem("！！"), ten, false},
        {"item created 1 h 1 min before the suggestion", candidate("c", "发送周报"), planItem("发送周报"), ten.addSecs(-3660), false},
        {"item created exactly 1 h before", candidate("c", "发送周报"), planItem("发送周报"), ten.addSecs(-3600), true},
        {"no creation time on the item", candidate("c", "发送周报"), planItem("发送周报"), std::nullopt, true},
        {"no creation time on the suggestion", noCreation, planItem("发送周报"), ten.addSecs(-99999), true},
        {"projects equal as keys", project, itemProject, ten, true},
        {"different projects", project, itemOtherProject, ten, false},
        {"project on one side only", project, planItem("发送周报"), ten, true},
        {"deliverable contained in the other", deliverable, itemSummary, ten, true},
        {"unrelated deliverables", deliverable, itemBudget, ten, false},
        {"environments from the details differ", prod, planItem("发布版本", u("部署到测试环境")), ten, false},
        {"environment on one side only (the item's own set is rebuilt)", prod, planItem("发布版本"), ten, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::matchingSuggestionIDs({c.candidate}, c.item, c.itemCreatedAt, ten), c.resolved ? QStringList{u("c")} : QStringList{})
            << c.name;

    EXPECT_EQ(R::matchingSuggestionIDs({candidate("b", "发送周报"), candidate("x", "别的"), candidate("a", "发送周报")},
                                       planItem("发送周报"), ten, ten),
              (QStringList{u("b"), u("a")}));
}

TEST(SuggestionResolutionTest, ConflictsOnEveryFact)
{
    const auto facts = [](const char* title, std::optional<QString> detail = std::nullopt,
                          std::optional<QString> recipient = std::nullopt) {
        return TaskIdentityFields(u("x"), u(title), std::move(detail), std::nullopt, std::nullopt, std::move(recipient),
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false);
    };
    EXPECT_TRUE(R::conflicts(facts("3/5 周一 发周报"), facts("35 周一发周报"))); // dates {3/5, 周一} against {周一}
    EXPECT_FALSE(R::conflicts(facts("周一发周报"), facts("发周报")));
    EXPECT_TRUE(R::conflicts(facts("发周报", std::nullopt, u("张三")), facts("发周报", std::nullopt, u("李四"))));
    EXPECT_FALSE(R::conflicts(facts("发周报", std::nullopt, u("张三")), facts("发周报", std::nullopt, u("！"))));
    EXPECT_TRUE(R::conflicts(facts("开通账号", u("账号: alice")), facts("开通账号", u("账号: bob"))));
}

} // namespace
} // namespace vesk
