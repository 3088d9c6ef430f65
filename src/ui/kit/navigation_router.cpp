#include "ui/kit/navigation_router.h"

#include <QThread>

namespace vesk {

namespace {

template <class T, class Signal>
void assign(NavigationRouter* router, T& field, T value, Signal changed)
{
    Q_ASSERT(QThread::currentThread() == router->thread());
    if (field == value)
        return;
    field = value;
    emit(router->*changed)();
}

} // namespace

NavigationRouter::NavigationRouter(QObject* parent)
    : QObject(parent)
{
}

void NavigationRouter::setSelectedPage(Page page)
{
    assign(this, page_, page, &NavigationRouter::selectedPageChanged);
}

void NavigationRouter::setSelectedSettingsTab(SettingsTab tab)
{
    assign(this, settingsTab_, tab, &NavigationRouter::selectedSettingsTabChanged);
}

void NavigationRouter::setSelectedTasksSubmodule(TasksSubmodule submodule)
{
    assign(this, tasks_, submodule, &NavigationRouter::selectedTasksSubmoduleChanged);
}

void NavigationRouter::setSelectedInsightsSubmodule(InsightsSubmodule submodule)
{
    assign(this, insights_, submodule, &NavigationRouter::selectedInsightsSubmoduleChanged);
}

void NavigationRouter::setSelectedHistorySubmodule(HistorySubmodule submodule)
{
    assign(this, history_, submodule, &NavigationRouter::selectedHistorySubmoduleChanged);
}

void NavigationRouter::setSelectedDetailTab(DetailTab tab)
{
    assign(this, detailTab_, tab, &NavigationRouter::selectedDetailTabChanged);
}

void NavigationRouter::navigate(Page page)
{
    switch (page) {
    case Page::executions:
        setSelectedPage(Page::history);
        setSelectedHistorySubmodule(HistorySubmodule::taskDispatch);
        break;
    case Page::calendar:
        setSelectedPage(Page::tasks);
        setSelectedTasksSubmodule(TasksSubmodule::calendar);
        break;
    case Page::report:
        setSelectedPage(Page::insights);
        setSelectedInsightsSubmodule(InsightsSubmodule::report);
        break;
    default:
        setSelectedPage(page);
        break;
    }
}

void NavigationRouter::switchTasksSubmodule(TasksSubmodule submodule)
{
    setSelectedTasksSubmodule(submodule);
}

void NavigationRouter::switchInsightsSubmodule(InsightsSubmodule submodule)
{
    setSelectedInsightsSubmodule(submodule);
}

void NavigationRouter::switchHistorySubmodule(HistorySubmodule submodule)
{
    setSelectedHistorySubmodule(submodule);
}

void NavigationRouter::switchDetailTab(DetailTab tab)
{
    setSelectedDetailTab(tab);
}

QString NavigationRouter::toRaw(TasksSubmodule submodule)
{
    switch (submodule) {
    case TasksSubmodule::pending:
        return QStringLiteral("待确认");
    case TasksSubmodule::todayTasks:
        return QStringLiteral("今日任务");
    case TasksSubmodule::calendar:
        return QStringLiteral("日历");
    }
    return {};
}

QString NavigationRouter::toRaw(InsightsSubmodule submodule)
{
    return submodule == InsightsSubmodule::suggestions ? QStringLiteral("智能建议") : QStringLiteral("工作报告");
}

QString NavigationRouter::toRaw(HistorySubmodule submodule)
{
    return submodule == HistorySubmodule::taskDispatch ? QStringLiteral("任务分派") : QStringLiteral("录屏分析");
}

QString NavigationRouter::toRaw(DetailTab tab)
{
    switch (tab) {
    case DetailTab::report:
        return QStringLiteral("报告");
    case DetailTab::tasks:
        return QStringLiteral("任务");
    case DetailTab::playback:
        return QStringLiteral("回看");
    }
    return {};
}

std::optional<NavigationRouter::InsightsSubmodule> NavigationRouter::insightsSubmoduleFromRaw(const QString& raw)
{
    for (InsightsSubmodule submodule : {InsightsSubmodule::suggestions, InsightsSubmodule::report}) {
        if (toRaw(submodule) == raw)
            return submodule;
    }
    return std::nullopt;
}

} // namespace vesk
