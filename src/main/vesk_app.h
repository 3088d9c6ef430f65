#pragma once

#include "app/app_state.h"
#include "app/vesk_application.h"
#include "ui/chat/chat_page_model.h"
#include "ui/chat/conversation_list_model.h"
#include "ui/connectors/connectors_page_model.h"
#include "ui/history/execution_history_model.h"
#include "ui/history/history_page_model.h"
#include "ui/kit/navigation_router.h"
#include "ui/menubar/menu_bar_model.h"
#include "ui/menubar/menu_bar_popover.h"
#include "ui/plan/plan_home_model.h"
#include "ui/shell/shell_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStringList>

#include <functional>
#include <memory>

namespace vesk {

class AppStateInsightsSource;
class WorkProfilePageModel;
class AppStateScopeSource;
class DoubleClickGuard;
class RowRemovalFocus;
class DrawnFocusChain;
class NoticeRoomClock;
class SingleInstanceChannel;

// The running application as one object: the state hub (created first), the shell (delegate,
// update wrapper, status item), the main window and the status item's popover, and what ties the
// window to the state: the first start-up task each time the window is shown, the automatic start
// after onboarding or a granted screen capture, the stop on a termination signal, the window's
// language and the rebuild of its content when the appearance changes. main() and the start-up
// benchmark build the application through this. Main thread.
class VeskApp : public QObject {
    Q_OBJECT
public:
    // Before the application object exists. Qt Quick draws with its software renderer and Qt's X11
    // layer loads no OpenGL: Vesk's views are flat 2D, and a GL stack costs tens of megabytes of
    // resident memory for nothing (a software GL, as on a machine without a GPU driver, over 60).
    // QT_QUICK_BACKEND, QSG_RHI_BACKEND or QT_XCB_GL_INTEGRATION set by the user win. Qt WebEngine
    // is loaded only when a report is first shown: in software it needs no OpenGL context, so
    // none is created; with a renderer the user chose, its shared contexts are asked for here.
    // All threads share one heap (see the source). As root, Qt WebEngine runs without the Chromium
    // sandbox, which would refuse to start and end the process.
    static void prepareProcess();
    // Begins reading the plan's file, the largest the state reads, on a thread of its own while
    // the process checks for another instance and builds what comes before the plan store
    // (Options::state.earlyPlan). Once the application object exists (the data folder depends on
    // its arguments); null when the data folder is unknown, which the state then reports.
    static std::shared_ptr<TimelineEarlyLoad> beginReadingPlan();

    struct Options {
        AppState::Options state;
        SingleInstanceChannel* channel = nullptr;  // null: no channel (isolated runs, tests)
        QString channelName;
        // Take the channel once a predecessor lets go of it (a relaunch); off in isolated runs.
        bool becomePrimary = true;
        QStringList arguments;  // the launch arguments: links among them are opened
        QString tag = QStringLiteral("Vesk");  // log tag of the start-up task
        std::function<void()> stateBuilt;      // called once the state exists (start-up timing)
    };

    explicit VeskApp(Options options, QObject* parent = nullptr);
    ~VeskApp() override;

    // False when the main window's view could not be built (the QML did not load).
    bool isLoaded() const { return mainWindow_ != nullptr; }

    AppState& state() { return *state_; }
    VeskApplication& shell() { return *shell_; }
    NavigationRouter& router() { return *router_; }
    MenuBarModel& menuBar() { return *menuBar_; }
    MenuBarPopover& popover() { return *popover_; }
    // The main window's root: the gate, the wizard or the dashboard.
    ShellModel& shellModel() { return *shellModel_; }
    // The connectors page's model, over the state's connectors and this desktop's agent tools;
    // made on its first visit (or first call here) and kept.
    ConnectorsPageModel& connectorsPage();
    bool hasConnectorsPage() const { return connectorsPage_ != nullptr; }
    // The plan screen's model (today, tasks and calendar pages), over the state's stores.
    PlanHomeModel& planPage() { return *planPage_; }
    // The history page's model, over the state's sessions and analysis; made once the window's
    // first frame is drawn (or on its first visit or call here, if sooner) and kept: the first
    // frame shows the plan screen, and building the history reads the listed recordings.
    HistoryPageModel& historyPage();
    // The chat screen's model and the sidebar's conversations, over the state's chat engine.
    ChatPageModel& chatPage() { return *chatPage_; }
    ConversationListModel& conversationList() { return *conversationList_; }
    bool hasHistoryPage() const { return historyPage_ != nullptr; }
    // The work profile page's model; made on its first visit (or first call here) and kept.
    WorkProfilePageModel& workProfilePage();
    QQmlApplicationEngine& engine() { return *engine_; }
    QQuickWindow* mainWindow() const { return mainWindow_; }

    // Shows the settings in a window of their own (made afresh, or brought forward while open).
    // Null when the window could not be built.
    QQuickWindow* openSettingsWindow();
    QQuickWindow* settingsWindow() const { return settingsWindow_; }

    // How often the first start-up task ran (once per showing of the main window).
    int startupTaskRuns() const { return startupTaskRuns_; }

    // After the event loop: waits for stops still saving their sessions, closes the popover.
    void finish();

    // The window's locale: en_US when the language of this run is English, else zh_CN.
    static QString localeName();

private:
    void buildHistoryPage();
    void buildChat();
    void buildShellModel();
    void loadMainWindow();
    // The work the first frame does not need (the history page, today's insight cards, the
    // history imports) starts on the event loop's turn after the window's first frame.
    void startBackgroundImportsAfterFirstFrame();
    static constexpr int backgroundImportFallbackMs = 3000;
    // After a page switch's fade (0.2 s) and the old view's deferred deletion.
    static constexpr int pageReleaseDelayMs = 1000;
    void runFirstStartupTask();
    void onShellNotification(const QString& name);

    Options options_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<NavigationRouter> router_;
    std::unique_ptr<VeskApplication> shell_;
    std::unique_ptr<AppStateInsightsSource> insightsSource_;
    std::unique_ptr<AppStateScopeSource> scopeSource_;
    std::unique_ptr<ShellModel> shellModel_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> mainWindow_;
    QPointer<QQuickWindow> settingsWindow_;
    std::unique_ptr<MenuBarModel> menuBar_;
    std::unique_ptr<MenuBarPopover> popover_;
    std::unique_ptr<ConnectorsPageModel> connectorsPage_;
    std::unique_ptr<PlanHomeModel> planPage_;
    std::unique_ptr<ChatPageModel> chatPage_;
    std::unique_ptr<ConversationListModel> conversationList_;
    // The history page's model, over the state's sessions, analysis and runs.
    std::unique_ptr<HistoryPageModel> historyPage_;
    std::unique_ptr<WorkProfilePageModel> workProfilePage_;
    std::unique_ptr<ExecutionHistoryModel> executionHistory_;
    std::unique_ptr<StatusPopoverPresenter> presenter_;
    // Sends the second press of a double-click only to what took the first click, in every window.
    std::unique_ptr<DoubleClickGuard> doubleClickGuard_;
    // Keeps the focus in a list when the row holding it goes, in every window.
    std::unique_ptr<RowRemovalFocus> rowRemovalFocus_;
    std::unique_ptr<DrawnFocusChain> drawnFocusChain_;
    // Bounds the notices' holds on the state's clock.
    std::unique_ptr<NoticeRoomClock> noticeRoomClock_;
    int startupTaskRuns_ = 0;
};

} // namespace vesk
