#pragma once

#include "ui/chat/chat_page_model.h"
#include "ui/chat/conversation_list_model.h"
#include "ui/insights/insights_page_model.h"
#include "ui/kit/navigation_router.h"
#include "ui/session_detail/session_detail_model.h"
#include "ui/settings/settings_view_model.h"
#include "ui/shell/analysis_banner_model.h"
#include "ui/shell/sidebar_account_panel_model.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vesk {

class AnalysisManager;
class RecordingManager;
class SessionStore;
class SettingsStore;

// The dashboard: the sidebar's rows and the count of pending suggestions on "任务", the page the
// detail area shows (one position per page; the destinations `report` and `executions` share the
// position of insights and history), the insights page model while that position is shown, the
// account panel and the analysis banner. Pages still to come are placeholders. Main thread;
// everything in `Dependencies` must outlive it.
class DashboardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell creates the dashboard")
    Q_PROPERTY(vesk::NavigationRouter* router READ router CONSTANT)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)
    // The page's position in the detail area: the page's name, "insights" for the report and
    // "history" for the executions. A new position is a new page view.
    Q_PROPERTY(QString pagePosition READ pagePosition NOTIFY pagePositionChanged)
    // For a page that is not built yet: {"title", "note"} (string-table keys); empty otherwise.
    Q_PROPERTY(QVariantMap placeholder READ placeholder NOTIFY pagePositionChanged)
    // The insights page while its position is shown, else null.
    Q_PROPERTY(vesk::InsightsPageModel* insightsPage READ insightsPage NOTIFY insightsPageChanged)
    // The connectors page's model while its position is shown, else null.
    Q_PROPERTY(QObject* connectorsPage READ connectorsPage NOTIFY pagePositionChanged)
    Q_PROPERTY(QObject* workProfilePage READ workProfilePage NOTIFY pagePositionChanged)
    // The plan screen's model while the today, tasks or calendar position is shown, else null.
    Q_PROPERTY(QObject* planPage READ planPage NOTIFY pagePositionChanged)
    // The settings, made afresh each time their position comes up, else null.
    Q_PROPERTY(vesk::SettingsViewModel* settingsPage READ settingsPage NOTIFY settingsPageChanged)
    // The history page's model while its position is shown, else null.
    Q_PROPERTY(QObject* historyPage READ historyPage NOTIFY pagePositionChanged)
    Q_PROPERTY(vesk::SidebarAccountPanelModel* accountPanel READ accountPanel CONSTANT)
    Q_PROPERTY(vesk::AnalysisBannerModel* banner READ banner CONSTANT)
    // The recording detail sheet's model while the sheet is shown, else null.
    Q_PROPERTY(vesk::SessionDetailModel* sessionDetail READ sessionDetail NOTIFY sessionDetailChanged)
    // The chat screen's model while the chats position is shown, else null.
    Q_PROPERTY(vesk::ChatPageModel* chatPage READ chatPage NOTIFY pagePositionChanged)
    // The sidebar's conversations; null without a chat engine.
    Q_PROPERTY(vesk::ConversationListModel* conversationList READ conversationList CONSTANT)

public:
    struct Dependencies {
        NavigationRouter* router = nullptr;      // required
        SessionStore* sessions = nullptr;        // required: the pending inbox
        RecordingManager* recording = nullptr;   // required
        AnalysisManager* analysis = nullptr;     // required
        SettingsStore* settings = nullptr;       // required
        SidebarAccountPanelModel::Actions account;
        AnalysisBannerModel::CopyText copyText;
        // How the insights page is made each time its position comes up; without it the insights
        // position shows a placeholder.
        std::function<InsightsPageModel::Dependencies()> insightsPage;
        // The connectors page's model, kept by the application and asked for only while its
        // position shows (so it can be made on the first visit); without it the connectors
        // position shows a placeholder.
        std::function<QObject*()> connectorsPage;
        // The plan screen's model, kept by the application; without it the today, tasks and
        // calendar positions show placeholders.
        QObject* planPage = nullptr;
        // How the settings are made each time their position comes up; without it the settings
        // position shows a placeholder.
        std::function<SettingsViewModel::Dependencies()> settingsPage;
        // The history page's model, kept by the application and asked for only while its position
        // shows (so it can be made on the first visit); without it the history position shows a
        // placeholder.
        std::function<QObject*()> historyPage;
        // The chat screen's model and the sidebar's conversations, kept by the application; without
        // them the chats position shows a placeholder and the sidebar lists no conversations.
        ChatPageModel* chatPage = nullptr;
        ConversationListModel* conversationList = nullptr;
        // The work profile page's model, kept by the application and asked for only while its
        // position shows; without it the workspace position shows a placeholder.
        std::function<QObject*()> workProfilePage;
        // How the recording detail sheet is made each time it opens; without it it never opens.
        std::function<SessionDetailModel::Dependencies()> sessionDetail;
    };

    explicit DashboardModel(Dependencies dependencies, QObject* parent = nullptr);
    ~DashboardModel() override;

    NavigationRouter* router() const { return deps_.router; }
    int pendingCount() const { return pendingCount_; }
    QString pagePosition() const { return pagePosition_; }
    QVariantMap placeholder() const;
    InsightsPageModel* insightsPage() const { return insightsPage_; }
    QObject* connectorsPage() const;
    QObject* workProfilePage() const;
    QObject* planPage() const;
    SettingsViewModel* settingsPage() const { return settingsPage_; }
    QObject* historyPage() const;
    ChatPageModel* chatPage() const;
    ConversationListModel* conversationList() const { return deps_.conversationList; }
    SidebarAccountPanelModel* accountPanel() const { return accountPanel_; }
    AnalysisBannerModel* banner() const { return banner_; }

    // The position of a page in the detail area.
    static QString positionOf(NavigationRouter::Page page);

    // A sidebar row was chosen.
    Q_INVOKABLE void navigate(vesk::NavigationRouter::Page page);

    // The view `view` shows the page model `model`, one this dashboard made for a position (the
    // insights page, the settings). A model whose position is left stays while a view of it is
    // up: the leaving view fades out still reading it, and a fade may end later than planned on a
    // busy machine. It goes on the turn after its last view has gone. Called by the detail area.
    Q_INVOKABLE void keepForView(QObject* model, QObject* view);

    SessionDetailModel* sessionDetail() const { return sessionDetail_; }
    // Shows the detail sheet of the session store's selected recording (a fresh sheet state).
    Q_INVOKABLE void openSessionDetail();
    Q_INVOKABLE void closeSessionDetail();

signals:
    void pendingCountChanged();
    void pagePositionChanged();
    void insightsPageChanged();
    void settingsPageChanged();
    void sessionDetailChanged();

private:
    void scheduleRefreshPendingCount();
    void refreshPendingCount();
    void followPage();
    // The model's position was left: it goes now, or once its views have gone.
    void retire(QObject* model);

    Dependencies deps_;
    int pendingCount_ = 0;
    bool refreshQueued_ = false;
    QString pagePosition_;
    QPointer<InsightsPageModel> insightsPage_;
    QPointer<SettingsViewModel> settingsPage_;
    QPointer<SessionDetailModel> sessionDetail_;
    // The page models with views still up, and how many.
    QHash<QObject*, int> liveViews_;
    SidebarAccountPanelModel* accountPanel_ = nullptr;
    AnalysisBannerModel* banner_ = nullptr;
};

} // namespace vesk
