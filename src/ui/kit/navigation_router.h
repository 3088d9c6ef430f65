#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesk {

// What the main window shows: the page of the sidebar, the sub-module of the tasks, insights and
// history pages, the tab of the recording detail sheet and the settings tab. The selections live
// in memory only; assigning the current value notifies nobody; there is no history. Created once
// by the application hub and read by every screen. Main thread.
class NavigationRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the one router")
    Q_PROPERTY(Page selectedPage READ selectedPage WRITE setSelectedPage NOTIFY selectedPageChanged)
    Q_PROPERTY(SettingsTab selectedSettingsTab READ selectedSettingsTab WRITE setSelectedSettingsTab NOTIFY selectedSettingsTabChanged)
    Q_PROPERTY(TasksSubmodule selectedTasksSubmodule READ selectedTasksSubmodule WRITE setSelectedTasksSubmodule NOTIFY selectedTasksSubmoduleChanged)
    Q_PROPERTY(InsightsSubmodule selectedInsightsSubmodule READ selectedInsightsSubmodule WRITE setSelectedInsightsSubmodule NOTIFY selectedInsightsSubmoduleChanged)
    Q_PROPERTY(HistorySubmodule selectedHistorySubmodule READ selectedHistorySubmodule WRITE setSelectedHistorySubmodule NOTIFY selectedHistorySubmoduleChanged)
    Q_PROPERTY(DetailTab selectedDetailTab READ selectedDetailTab WRITE setSelectedDetailTab NOTIFY selectedDetailTabChanged)

public:
    enum class Page { today, report, tasks, calendar, insights, history, connectors, workspace, executions, routines,
                      chats, settings };
    Q_ENUM(Page)
    enum class SettingsTab { general, recording, account, ai, permissions, about };
    Q_ENUM(SettingsTab)
    enum class TasksSubmodule { pending, todayTasks, calendar };
    Q_ENUM(TasksSubmodule)
    enum class InsightsSubmodule { suggestions, report };
    Q_ENUM(InsightsSubmodule)
    enum class HistorySubmodule { taskDispatch, recordingAnalysis };
    Q_ENUM(HistorySubmodule)
    enum class DetailTab { report, tasks, playback };
    Q_ENUM(DetailTab)

    explicit NavigationRouter(QObject* parent = nullptr);

    Page selectedPage() const { return page_; }
    SettingsTab selectedSettingsTab() const { return settingsTab_; }
    TasksSubmodule selectedTasksSubmodule() const { return tasks_; }
    InsightsSubmodule selectedInsightsSubmodule() const { return insights_; }
    HistorySubmodule selectedHistorySubmodule() const { return history_; }
    DetailTab selectedDetailTab() const { return detailTab_; }

    // Direct assignments (not animated); each notifies only on a change.
    void setSelectedPage(Page page);
    void setSelectedSettingsTab(SettingsTab tab);
    void setSelectedTasksSubmodule(TasksSubmodule submodule);
    void setSelectedInsightsSubmodule(InsightsSubmodule submodule);
    void setSelectedHistorySubmodule(HistorySubmodule submodule);
    void setSelectedDetailTab(DetailTab tab);

    // Selects a page; `report`, `calendar` and `executions` are destinations, not pages: they
    // select insights, tasks or history and force that page's sub-module.
    Q_INVOKABLE void navigate(vesk::NavigationRouter::Page page);
    Q_INVOKABLE void switchTasksSubmodule(vesk::NavigationRouter::TasksSubmodule submodule);
    Q_INVOKABLE void switchInsightsSubmodule(vesk::NavigationRouter::InsightsSubmodule submodule);
    Q_INVOKABLE void switchHistorySubmodule(vesk::NavigationRouter::HistorySubmodule submodule);
    Q_INVOKABLE void switchDetailTab(vesk::NavigationRouter::DetailTab tab);

    // The Chinese titles the tab bars show; also the stored raw values.
    static QString toRaw(TasksSubmodule submodule);
    static QString toRaw(InsightsSubmodule submodule);
    static QString toRaw(HistorySubmodule submodule);
    static QString toRaw(DetailTab tab);
    static std::optional<InsightsSubmodule> insightsSubmoduleFromRaw(const QString& raw);

    // How long views animate a change the operations make, in milliseconds (ease in and out).
    static constexpr int animationMilliseconds = 150;

signals:
    void selectedPageChanged();
    void selectedSettingsTabChanged();
    void selectedTasksSubmoduleChanged();
    void selectedInsightsSubmoduleChanged();
    void selectedHistorySubmoduleChanged();
    void selectedDetailTabChanged();

private:
    Page page_ = Page::today;
    SettingsTab settingsTab_ = SettingsTab::general;
    TasksSubmodule tasks_ = TasksSubmodule::todayTasks;
    InsightsSubmodule insights_ = InsightsSubmodule::suggestions;
    HistorySubmodule history_ = HistorySubmodule::taskDispatch;
    DetailTab detailTab_ = DetailTab::report;
};

} // namespace vesk
