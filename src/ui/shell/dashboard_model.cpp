#include "ui/shell/dashboard_model.h"

#include "core/sessions/session_store.h"

#include <utility>

#include <utility>

namespace vesk {

DashboardModel::DashboardModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
{
    accountPanel_ = new SidebarAccountPanelModel(*deps_.recording, *deps_.settings, *deps_.router, deps_.account, this);
    banner_ = new AnalysisBannerModel(*deps_.analysis, deps_.copyText, deps_.recording, this);
    // Everything the pending inbox is worked out from, as the tasks page's 待确认 follows it: the
    // badge once missed a live list started or ended and read 2 beside 待确认's 4 until a relaunch.
    for (auto signal : {&SessionStore::currentPendingActionsChanged, &SessionStore::todayDecisionsChanged,
                        &SessionStore::livePendingActionsBySessionChanged, &SessionStore::activeLiveSessionIDChanged,
                        &SessionStore::taskGroupsChanged, &SessionStore::openSuspectedRelationsChanged})
        connect(deps_.sessions, signal, this, &DashboardModel::scheduleRefreshPendingCount);
    connect(deps_.router, &NavigationRouter::selectedPageChanged, this, &DashboardModel::followPage);
    // The sidebar's "新对话" leaves the keys in the sidebar: the chat page it brings takes them.
    if (deps_.conversationList && deps_.chatPage)
        connect(deps_.conversationList, &ConversationListModel::newConversationStarted, deps_.chatPage,
                &ChatPageModel::requestComposerFocus);
    pendingCount_ = int(deps_.sessions->activeInboxPendingSuggestions().size());
    followPage();
}

DashboardModel::~DashboardModel()
{
    delete insightsPage_.data();
    delete settingsPage_.data();
    delete sessionDetail_.data();
}

void DashboardModel::openSessionDetail()
{
    if (sessionDetail_ || !deps_.sessionDetail)
        return;
    sessionDetail_ = new SessionDetailModel(deps_.sessionDetail(), this);
    emit sessionDetailChanged();
}

void DashboardModel::closeSessionDetail()
{
    if (!sessionDetail_)
        return;
    // The sheet's views may still read it while they go; it follows them.
    sessionDetail_->deleteLater();
    sessionDetail_.clear();
    emit sessionDetailChanged();
}

void DashboardModel::scheduleRefreshPendingCount()
{
    // One decision changes the inbox and the decisions one after the other: the count is read once,
    // on the next turn of the event loop, from the partitions the plan screen computed meanwhile.
    if (std::exchange(refreshQueued_, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshQueued_ = false;
            refreshPendingCount();
        },
        Qt::QueuedConnection);
}

void DashboardModel::refreshPendingCount()
{
    const int count = int(deps_.sessions->activeInboxPendingSuggestions().size());
    if (count == pendingCount_)
        return;
    pendingCount_ = count;
    emit pendingCountChanged();
}

QString DashboardModel::positionOf(NavigationRouter::Page page)
{
    using Page = NavigationRouter::Page;
    switch (page) {
    case Page::today: return QStringLiteral("today");
    case Page::tasks: return QStringLiteral("tasks");
    case Page::calendar: return QStringLiteral("calendar");
    case Page::insights:
    case Page::report: return QStringLiteral("insights");
    case Page::history:
    case Page::executions: return QStringLiteral("history");
    case Page::connectors: return QStringLiteral("connectors");
    case Page::workspace: return QStringLiteral("workspace");
    case Page::routines: return QStringLiteral("routines");
    case Page::chats: return QStringLiteral("chats");
    case Page::settings: return QStringLiteral("settings");
    }
    return {};
}

void DashboardModel::followPage()
{
    const QString position = positionOf(deps_.router->selectedPage());
    if (position == pagePosition_)
        return;
    // The page that leaves its position goes with its model; the new one starts afresh.
    if (insightsPage_) {
        retire(std::exchange(insightsPage_, nullptr));
        emit insightsPageChanged();
    }
    if (settingsPage_) {
        retire(std::exchange(settingsPage_, nullptr));
        emit settingsPageChanged();
    }
    pagePosition_ = position;
    if (position == QLatin1String("insights") && deps_.insightsPage) {
        insightsPage_ = new InsightsPageModel(deps_.insightsPage(), this);
        emit insightsPageChanged();
    }
    if (position == QLatin1String("settings") && deps_.settingsPage) {
        settingsPage_ = new SettingsViewModel(deps_.settingsPage(), this);
        emit settingsPageChanged();
    }
    emit pagePositionChanged();
}

void DashboardModel::keepForView(QObject* model, QObject* view)
{
    if (!model || !view || (model != insightsPage_ && model != settingsPage_))
        return;
    if (!liveViews_.contains(model))
        connect(model, &QObject::destroyed, this, [this, model] { liveViews_.remove(model); });
    ++liveViews_[model];
    connect(view, &QObject::destroyed, model, [this, model] {
        if (--liveViews_[model] > 0)
            return;
        liveViews_.remove(model);
        // Later, not now: the view's own children are still being taken down.
        if (model != insightsPage_ && model != settingsPage_)
            model->deleteLater();
    });
}

void DashboardModel::retire(QObject* model)
{
    if (!liveViews_.contains(model))
        model->deleteLater();
}

QObject* DashboardModel::historyPage() const
{
    return pagePosition_ == QLatin1String("history") && deps_.historyPage ? deps_.historyPage() : nullptr;
}

QObject* DashboardModel::connectorsPage() const
{
    return pagePosition_ == QLatin1String("connectors") && deps_.connectorsPage ? deps_.connectorsPage() : nullptr;
}

QObject* DashboardModel::workProfilePage() const
{
    return pagePosition_ == QLatin1String("workspace") && deps_.workProfilePage ? deps_.workProfilePage() : nullptr;
}

QObject* DashboardModel::planPage() const
{
    const bool plan = pagePosition_ == QLatin1String("today") || pagePosition_ == QLatin1String("tasks")
        || pagePosition_ == QLatin1String("calendar");
    return plan ? deps_.planPage : nullptr;
}

ChatPageModel* DashboardModel::chatPage() const
{
    return pagePosition_ == QLatin1String("chats") ? deps_.chatPage : nullptr;
}

QVariantMap DashboardModel::placeholder() const
{
    const auto make = [](const char* title, const char* note) {
        return QVariantMap{{QStringLiteral("title"), QString::fromUtf8(title)}, {QStringLiteral("note"), QString::fromUtf8(note)}};
    };
    const char* coming = "这一页还在制作中，完成后会出现在这里。";
    if (planPage())
        return {};
    if (pagePosition_ == QLatin1String("routines"))
        return make("例程", "例程整枝在后续版本，本次上线不含。");
    if (pagePosition_ == QLatin1String("insights"))
        return insightsPage_ ? QVariantMap() : make("洞察", coming);
    if (pagePosition_ == QLatin1String("today"))
        return make("今日", coming);
    if (pagePosition_ == QLatin1String("tasks"))
        return make("任务", coming);
    if (pagePosition_ == QLatin1String("calendar"))
        return make("日历", coming);
    if (pagePosition_ == QLatin1String("history"))
        return deps_.historyPage ? QVariantMap() : make("历史", coming);
    if (pagePosition_ == QLatin1String("connectors"))
        return deps_.connectorsPage ? QVariantMap() : make("连接器", coming);
    if (pagePosition_ == QLatin1String("workspace"))
        return deps_.workProfilePage ? QVariantMap() : make("工作资料与上下文", coming);
    if (pagePosition_ == QLatin1String("chats"))
        return deps_.chatPage ? QVariantMap() : make("对话", coming);
    if (pagePosition_ == QLatin1String("settings"))
        return settingsPage_ ? QVariantMap() : make("偏好设置", coming);
    return {};
}

void DashboardModel::navigate(NavigationRouter::Page page)
{
    deps_.router->navigate(page);
}

} // namespace vesk
