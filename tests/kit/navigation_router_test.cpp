#include "ui/kit/navigation_router.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using R = NavigationRouter;

TEST(NavigationRouterTest, StartsAtItsInitialSelections)
{
    R router;
    EXPECT_EQ(router.selectedPage(), R::Page::today);
    EXPECT_EQ(router.selectedSettingsTab(), R::SettingsTab::general);
    EXPECT_EQ(router.selectedTasksSubmodule(), R::TasksSubmodule::todayTasks);
    EXPECT_EQ(router.selectedInsightsSubmodule(), R::InsightsSubmodule::suggestions);
    EXPECT_EQ(router.selectedHistorySubmodule(), R::HistorySubmodule::taskDispatch);
    EXPECT_EQ(router.selectedDetailTab(), R::DetailTab::report);
}

TEST(NavigationRouterTest, DestinationsSelectTheirPageAndForceTheSubmodule)
{
    R router;
    QSignalSpy page(&router, &R::selectedPageChanged);
    QSignalSpy insights(&router, &R::selectedInsightsSubmoduleChanged);

    router.navigate(R::Page::calendar);
    EXPECT_EQ(router.selectedPage(), R::Page::tasks);
    EXPECT_EQ(router.selectedTasksSubmodule(), R::TasksSubmodule::calendar);
    router.navigate(R::Page::tasks);
    EXPECT_EQ(router.selectedTasksSubmodule(), R::TasksSubmodule::calendar); // kept

    router.navigate(R::Page::insights);
    EXPECT_EQ(page.count(), 2);
    router.navigate(R::Page::report); // already on insights: only the sub-module changes
    EXPECT_EQ(page.count(), 2);
    EXPECT_EQ(insights.count(), 1);
    EXPECT_EQ(router.selectedInsightsSubmodule(), R::InsightsSubmodule::report);
    router.navigate(R::Page::report);
    router.switchInsightsSubmodule(R::InsightsSubmodule::report);
    EXPECT_EQ(insights.count(), 1); // the current value notifies nobody

    router.switchHistorySubmodule(R::HistorySubmodule::recordingAnalysis);
    router.navigate(R::Page::executions);
    EXPECT_EQ(router.selectedPage(), R::Page::history);
    EXPECT_EQ(router.selectedHistorySubmodule(), R::HistorySubmodule::taskDispatch);

    router.navigate(R::Page::routines);
    EXPECT_EQ(router.selectedPage(), R::Page::routines);
    router.switchTasksSubmodule(R::TasksSubmodule::pending);
    EXPECT_EQ(router.selectedPage(), R::Page::routines);
}

TEST(NavigationRouterTest, RawValuesAreTheTabTitles)
{
    EXPECT_EQ(R::toRaw(R::InsightsSubmodule::suggestions), QStringLiteral("智能建议"));
    EXPECT_EQ(R::toRaw(R::InsightsSubmodule::report), QStringLiteral("工作报告"));
    EXPECT_EQ(R::toRaw(R::TasksSubmodule::pending), QStringLiteral("待确认"));
    EXPECT_EQ(R::toRaw(R::HistorySubmodule::recordingAnalysis), QStringLiteral("录屏分析"));
    EXPECT_EQ(R::toRaw(R::DetailTab::playback), QStringLiteral("回看"));
    EXPECT_EQ(R::insightsSubmoduleFromRaw(QStringLiteral("工作报告")), R::InsightsSubmodule::report);
    EXPECT_FALSE(R::insightsSubmoduleFromRaw(QStringLiteral("report")));
}

} // namespace
} // namespace vesk
