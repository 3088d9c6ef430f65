#include "core/planning/work_item_edit_planner.h"

#include <gtest/gtest.h>

namespace vesk {
namespace work_item_edit_planner_test {

using namespace WorkItemEditPlanner;
using F = ConversationEditField;

const QDateTime at = QDateTime(QDate(2026, 3, 5), QTime(6, 0), Qt::UTC);

F title(const QString& t) { return F{F::Title{t}}; }
F detail(const QString& d) { return F{F::Detail{d}}; }
F time(const QDateTime& d) { return F{F::ScheduledAt{d}}; }

Outcome planWith(const QList<F>& fields, const Current& current, bool overwrite = false,
                 const std::optional<ConversationEditExpectation>& expected = std::nullopt, bool inWindow = true,
                 int* asked = nullptr)
{
    return plan(
        fields, current, overwrite, expected,
        [&](const QDateTime&) {
            if (asked)
                ++*asked;
            return inWindow;
        },
        QTimeZone::utc());
}

TEST(WorkItemEditPlanner, Plans)
{
    const Current plain{"写周报", std::nullopt, at, false, false};
    const Current edited{"写周报", QStringLiteral("旧说明"), at, true, true};
    const QDateTime later = at.addSecs(3600);
    struct Case {
        const char* name;
        QList<F> fields;
        Current current;
        bool overwrite;
        Outcome expected;
    };
    const std::vector<Case> cases{
        {"no fields", {}, edited, false, Applied{"写周报", QStringLiteral("旧说明"), at, true, true, false}},
        {"same title under protection", {title("写周报")}, edited, false, Applied{"写周报", QStringLiteral("旧说明"), at, true, true, false}},
        {"new title marks content", {title("写月报")}, plain, false, Applied{"写月报", std::nullopt, at, true, false, true}},
        {"new title under protection", {title("写月报")}, edited, false, Conflict{"标题已被手动修改为「写周报」"}},
        {"new title with overwrite", {title("写月报")}, edited, true, Applied{"写月报", QStringLiteral("旧说明"), at, true, true, true}},
        {"empty detail clears", {detail("")}, Current{"t", QStringLiteral("d"), at, false, false}, false,
         Applied{"t", std::nullopt, at, true, false, true}},
        {"empty detail where none", {detail("")}, plain, false, Applied{"写周报", std::nullopt, at, true, false, false}},
        {"empty detail protected without one", {detail("")}, Current{"t", std::nullopt, at, true, false}, false,
         Applied{"t", std::nullopt, at, true, false, false}},
        {"detail under protection", {detail("新")}, edited, false, Conflict{"说明已被手动修改为「旧说明」"}},
        {"user time, another time", {time(later)}, edited, false, Conflict{"时间已被手动修改为「2026-03-05T06:00:00Z」"}},
        {"user time, same time", {time(at)}, edited, false, Applied{"写周报", QStringLiteral("旧说明"), at, true, true, false}},
        {"new time", {time(later)}, plain, false, Applied{"写周报", std::nullopt, later, false, true, true}},
        {"executor after a title: nothing applies", {title("新"), F{F::ExecutorMe{}}}, plain, false,
         Failed{"日程任务还没有执行目标的记录位置，可在派发核对时选择"}},
        {"agent executor", {F{F::ExecutorAgent{"Qoder"}}}, plain, true, Failed{"日程任务还没有执行目标的记录位置，可在派发核对时选择"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(planWith(c.fields, c.current, c.overwrite), c.expected) << c.name;
}

TEST(WorkItemEditPlanner, TheWindowIsAskedEvenForTheSameTime)
{
    const Current edited{"t", std::nullopt, at, false, true};
    int asked = 0;
    EXPECT_EQ(planWith({time(at)}, edited, false, std::nullopt, false, &asked), Outcome(Failed{"目标日期不在可安排范围内"}));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(planWith({time(at.addDays(40))}, edited, true, std::nullopt, false), Outcome(Failed{"目标日期不在可安排范围内"}));
}

TEST(WorkItemEditPlanner, StaleReads)
{
    const WorkItemReference ref{WorkItemReference::Source::timeline, "a"};
    const auto expect = [&](std::optional<QString> t, std::optional<QString> d, std::optional<QDateTime> s) {
        return ConversationEditExpectation{ref, t, d, s};
    };
    struct Case {
        const char* name;
        QList<F> fields;
        ConversationEditExpectation expected;
        std::optional<QString> fact;
    };
    const std::vector<Case> cases{
        {"title changed", {title("x")}, expect("旧", std::nullopt, std::nullopt),
         QStringLiteral("读取后标题已被改为「现在」（读取时为「旧」），本次没有覆盖")},
        {"no expected title", {title("x")}, expect(std::nullopt, QStringLiteral("说明"), std::nullopt), std::nullopt},
        {"no expected detail, one now", {detail("x")}, expect(std::nullopt, std::nullopt, std::nullopt),
         QStringLiteral("读取后说明已被改为「说明」，本次没有覆盖")},
        {"half a second", {time(at)}, expect(std::nullopt, std::nullopt, at.addMSecs(-500)), std::nullopt},
        {"one second", {time(at)}, expect(std::nullopt, std::nullopt, at.addSecs(-1)),
         QStringLiteral("读取后时间已被改为「2026-03-05T06:00:00Z」，本次没有覆盖")},
        {"executors never", {F{F::ExecutorMe{}}, F{F::ExecutorAgent{"x"}}}, expect("a", "b", at.addDays(3)), std::nullopt},
        {"first in field order", {detail("x"), title("y")}, expect("旧", "旧说明", std::nullopt),
         QStringLiteral("读取后说明已被改为「说明」，本次没有覆盖")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(staleFact(c.fields, "现在", QStringLiteral("说明"), at, c.expected), c.fact) << c.name;
    EXPECT_FALSE(staleFact({title("x")}, "现在", std::nullopt, at, std::nullopt));

    // A stale read is reported before the protection, and nothing applies.
    const Current edited{"现在", std::nullopt, at, true, true};
    EXPECT_EQ(planWith({title("新")}, edited, false, expect("旧", std::nullopt, std::nullopt)),
              Outcome(Conflict{"读取后标题已被改为「现在」（读取时为「旧」），本次没有覆盖"}));
}

TEST(WorkItemActionRules, DaysAndTimes)
{
    const QTimeZone utc8(8 * 3600);
    const QDateTime anchor = QDateTime(QDate(2026, 3, 5), QTime(16, 30, 3), Qt::UTC);
    EXPECT_EQ(WorkItemActionRules::draftTargetDay(std::nullopt, anchor), anchor);
    EXPECT_EQ(WorkItemActionRules::draftTargetDay(at, anchor), at);
    EXPECT_FALSE(WorkItemActionRules::shouldPreserveTime(std::nullopt, anchor, utc8));
    // 06:00 and 16:30 UTC are the same day in UTC; in UTC+8 the second is past midnight.
    EXPECT_TRUE(WorkItemActionRules::shouldPreserveTime(at, anchor, QTimeZone::utc()));
    EXPECT_FALSE(WorkItemActionRules::shouldPreserveTime(at, anchor, utc8));
}

} // namespace work_item_edit_planner_test
} // namespace vesk
