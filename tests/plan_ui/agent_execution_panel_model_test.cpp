#include "app/app_dispatch.h"
#include "core/automation/agent_loop_manager.h"
#include "core/base/text_units.h"
#include "core/dispatch/execution_control_center.h"
#include "plan_ui/plan_ui_fixture.h"
#include "ui/plan/agent_execution_panel_model.h"
#include "ui/plan/execution_timing.h"

namespace vesk {
namespace {

using text::u;

TEST(AgentExecutionPanelTest, TheProgressStaysWithinTheTrack)
{
    const struct {
        qint64 step;
        qint64 cap;
        double fraction;
    } cases[] = {{3, 12, 0.25}, {0, 12, 0.0}, {5, 0, 0.0}, {5, -1, 0.0}, {14, 12, 1.0}, {-2, 12, 0.0}, {12, 12, 1.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(AgentExecutionPanelModel::progressFraction(c.step, c.cap), c.fraction) << c.step << "/" << c.cap;
}

// The application's own loop and controls, idle: a start the loop refuses (no model key in a
// fresh data folder) keeps its reason on the card until the user closes it.
class AutomationPanelTest : public test::PlanUiFixture {};

TEST_F(AutomationPanelTest, ARefusedAutomationStartShowsWhyOnTheCard)
{
    AgentExecutionPanelModel panel(state->agentLoop(), &state->agentDispatch().controls());
    EXPECT_FALSE(panel.isVisible());
    panel.runItem(QStringLiteral("a"), QStringLiteral("Send the report"));
    EXPECT_FALSE(state->agentLoop().isRunning());
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(panel.startError().isEmpty());
    EXPECT_TRUE(panel.canClose());
    panel.togglePause(); // nothing runs: the control stays untouched
    EXPECT_FALSE(state->agentDispatch().controls().controls().contains(AgentLoopManager::runControlKey));
    panel.close();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.stepCounter(), QStringLiteral("0/12"));
}

AgentExecutionEvent event(AgentExecutionStatus status, const QDateTime& at)
{
    AgentExecutionEvent made;
    made.status = status;
    made.at = at;
    return made;
}

TEST(ExecutionTimingTest, DurationsAndSummaries)
{
    const struct {
        qint64 minutes;
        const char* text;
    } durations[] = {{-3, "0 分钟"}, {0, "0 分钟"}, {45, "45 分钟"}, {59, "59 分钟"}, {60, "1 小时"}, {61, "1 小时 1 分"},
                     {90, "1 小时 30 分"}, {120, "2 小时"}};
    for (const auto& d : durations)
        EXPECT_EQ(ExecutionTiming::durationText(d.minutes), u(d.text)) << d.minutes;

    const QDateTime created(QDate(2026, 3, 10), QTime(10, 0), QTimeZone::utc());
    const QString savedFormula = u("＝预计 60 − 实际 25 分钟；「预计」是任务上记的耗时——你在详情里改过的按你改的，没改过的是类别默认值，都不是测量值");
    const struct {
        int seconds;
        AgentExecutionStatus status;
        std::optional<int> estimate;
        std::optional<QString> text;
        std::optional<QString> formula;
    } cases[] = {
        {25 * 60 + 30, AgentExecutionStatus::completed, 60, u("实际耗时 25 分钟 · 预计节省 35 分钟（估算）"), savedFormula},
        {90 * 60, AgentExecutionStatus::completed, 60, u("实际耗时 1 小时 30 分，比预计多 30 分钟"),
         u("＝从派发到「已完成」的墙钟时间；预计 60 分钟是任务上记的耗时")},
        {30 * 60 + 59, AgentExecutionStatus::failed, std::nullopt, u("实际耗时 30 分钟（从派发到「失败」）"), std::nullopt},
        {40 * 60, AgentExecutionStatus::verified, 40, u("实际耗时 40 分钟 · 预计节省 0 分钟（估算）"),
         u("＝预计 40 − 实际 40 分钟；「预计」是任务上记的耗时——你在详情里改过的按你改的，没改过的是类别默认值，都不是测量值")},
        {50, AgentExecutionStatus::completed, 30, std::nullopt, std::nullopt},
        {720 * 60, AgentExecutionStatus::completed, std::nullopt, u("实际耗时 12 小时（从派发到「已完成」）"), std::nullopt},
        {721 * 60, AgentExecutionStatus::completed, 30, std::nullopt, std::nullopt},
        {-600, AgentExecutionStatus::completed, 30, std::nullopt, std::nullopt},
        {5 * 3600, AgentExecutionStatus::running, 30, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const QList<AgentExecutionEvent> events{event(AgentExecutionStatus::preparing, created),
                                                event(c.status, created.addSecs(c.seconds))};
        const auto summary = ExecutionTiming::summary(c.status, events, created, c.estimate);
        SCOPED_TRACE(c.seconds);
        ASSERT_EQ(summary.has_value(), c.text.has_value());
        if (summary) {
            EXPECT_EQ(summary->text, *c.text);
            EXPECT_EQ(summary->formula, c.formula);
        }
    }
}

} // namespace
} // namespace vesk
