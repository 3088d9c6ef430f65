#include "main/vesk_app.h"

#include "app/app_connectors.h"
#include "app/app_dispatch.h"
#include "app/login_item_manager.h"
#include "app/vesk_app_delegate.h"
#include "core/analysis/analysis_manager.h"
#include "app/app_web_login.h"
#include "core/base/background.h"
#include "core/base/day_change_notifier.h"
#include "core/base/heap.h"
#include "core/base/log.h"
#include "core/base/notification_center.h"
#include "core/capture/permission_manager.h"
#include "core/capture/recording_manager.h"
#include "core/cloud/cloud_sync_store.h"
#include "core/gateway/account_billing_client.h"
#include "core/gateway/http_exchange.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_language.h"
#include "core/engine/conversation_engine.h"
#include "core/execution/agent_execution_store.h"
#include "core/goals/focus_goal_store.h"
#include "core/insights/session_analysis_reader.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_persistence.h"
#include "core/timeline/timeline_store.h"
#include "core/startup/single_instance_policy.h"
#include "main/connectors_page_actions.h"
#include "main/plan_agent_actions.h"
#include "main/plan_dispatch_services.h"
#include "main/settings_page_actions.h"
#include "main/work_profile_sources.h"
#include "main/screen_sources.h"
#include "platform/clipboard.h"
#include "platform/workspace.h"
#include "ui/shell/application_palette.h"
#include "ui/kit/double_click_guard.h"
#include "ui/kit/drawn_focus_chain.h"
#include "ui/kit/notice_room_hold.h"
#include "ui/kit/row_removal_focus.h"
#include "ui/kit/pressable_accessible.h"
#include "ui/kit/vesk_motion.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QOpenGLContext>
#include <QQmlComponent>
#include <QProcessEnvironment>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTimeZone>
#include <QTimer>

#include <tuple>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#include <unistd.h>
#endif

// Exported by Qt GUI for its own modules; no public header declares it.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace vesk {

namespace {

// The account service's sign-in routes for the account views; empty when the request failed in
// any way (no service, network, status, decoding).
QCoro::Task<std::optional<AccountCapabilities>> accountCapabilities(CloudSyncStore* cloud)
{
    try {
        const AccountBillingClient client(cloud->endpoint(), sharedNetworkAccessManager());
        co_return co_await client.capabilities();
    } catch (...) {
        co_return std::nullopt;
    }
}

// The same for a view that drops an answer once the account changed while it was on its way.
QCoro::Task<AccountCenterModel::CapabilityAnswer> scopedAccountCapabilities(CloudSyncStore* cloud)
{
    const AccountRequestScope scope = cloud->accountRequestScope();
    AccountCenterModel::CapabilityAnswer answer;
    answer.capabilities = co_await accountCapabilities(cloud);
    answer.accepted = scope.accepts(cloud->accountRequestScope(), false);
    co_return answer;
}

AccountCenterModel::Account accountCenterAccount(const CloudSyncStore& cloud)
{
    AccountCenterModel::Account account;
    account.configured = cloud.isConfigured();
    account.authenticating = cloud.status().kind == CloudSyncStore::Status::Case::authenticating;
    if (cloud.status().kind == CloudSyncStore::Status::Case::failed)
        account.failure = cloud.status().text;
    account.hasSession = cloud.session().has_value();
    if (account.hasSession)
        account.displayName = cloud.accountDisplayName();
    if (const auto& profile = cloud.accountProfile()) {
        account.profileLoaded = true;
        account.emailMasked = profile->emailMasked;
        account.phoneMasked = profile->phoneMasked;
        account.googleBound = profile->googleBound;
    }
    return account;
}

// The status item shows and hides the popover through this.
class PopoverPresenter final : public StatusPopoverPresenter {
public:
    explicit PopoverPresenter(MenuBarPopover& popover) : popover_(popover) {}
    bool isShown() const override { return popover_.isShown(); }
    void show(const QRect& anchor) override { popover_.show(anchor); }
    void close() override { popover_.close(); }

private:
    MenuBarPopover& popover_;
};

NavigationRouter::Page routerPage(NotificationPage page)
{
    switch (page) {
    case NotificationPage::executions: return NavigationRouter::Page::executions;
    case NotificationPage::today: return NavigationRouter::Page::today;
    case NotificationPage::report: return NavigationRouter::Page::report;
    case NotificationPage::tasks: break;
    }
    return NavigationRouter::Page::tasks;
}

NavigationRouter::DetailTab detailTab(AnalysisManager::DetailTab tab)
{
    switch (tab) {
    case AnalysisManager::DetailTab::tasks: return NavigationRouter::DetailTab::tasks;
    case AnalysisManager::DetailTab::playback: return NavigationRouter::DetailTab::playback;
    case AnalysisManager::DetailTab::report: break;
    }
    return NavigationRouter::DetailTab::report;
}

// Qt WebEngine, loaded with the first report, reads the application's shared OpenGL context even
// when it composites in software, and fails without one. With the software renderer it gets a
// context that is never created: nothing in the process draws with OpenGL. Kept until the
// application object goes.
QOpenGLContext* softwareShareContext = nullptr;

void provideSoftwareShareContext()
{
    if (QQuickWindow::sceneGraphBackend() != QLatin1String("software") || QOpenGLContext::globalShareContext())
        return;
    softwareShareContext = new QOpenGLContext;
    qt_gl_set_global_share_context(softwareShareContext);
    qAddPostRoutine([] {
        if (QOpenGLContext::globalShareContext() == softwareShareContext)
            qt_gl_set_global_share_context(nullptr);
        delete std::exchange(softwareShareContext, nullptr);
    });
}


// The plan's archive (the past days and the calendar events that began on them) is read for the
// tasks and calendar pages, and ahead of them at start. Elsewhere it goes once the start's imports
// are over and after each switch away; a page that needs it again reads it anew (the today page on
// a worker, when the plan changes).
void releasePlanArchiveUnlessShown(AppState& state, const NavigationRouter& router)
{
    const NavigationRouter::Page page = router.selectedPage();
    if (page == NavigationRouter::Page::tasks || page == NavigationRouter::Page::calendar)
        return;
    if (state.timeline().releaseArchive())
        releaseFreedHeap();
}
} // namespace

void VeskApp::prepareProcess()
{
#ifdef __GLIBC__
    // One heap for every thread. Loading a long history and folding its summary run on worker
    // threads; with a heap per thread, each keeps tens of megabytes of freed but fragmented pages
    // for the life of the process. Vesk's threads are few and seldom allocate at once.
    mallopt(M_ARENA_MAX, 1);
#endif
    // Chromium inside Qt WebEngine refuses to run its sandbox as root and ends the whole process
    // when the first report loads. As root (a container, a rescue shell) the report's web process
    // runs without it; every other user keeps it. A value the user set wins.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        logLine(QStringLiteral("Vesk"), QStringLiteral("running as root: the report's web view runs without the Chromium sandbox"));
    }
    const bool rendererChosen = qEnvironmentVariableIsSet("QT_QUICK_BACKEND")
                                || qEnvironmentVariableIsSet("QSG_RHI_BACKEND");
    if (!rendererChosen) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
            qputenv("QT_XCB_GL_INTEGRATION", "none");
        // With the software renderer nothing draws with OpenGL. Asking for shared contexts
        // would make the application object try to create one at start, which fails (and says
        // so) without a GL integration; Qt WebEngine gets one that is never created instead
        // (provideSoftwareShareContext).
        return;
    }
    // A GL renderer the user chose: Qt WebEngine, loaded with the first report, shares its
    // contexts, which must be asked for before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

std::shared_ptr<TimelineEarlyLoad> VeskApp::beginReadingPlan()
{
    QString folder;
    try {
        folder = VeskConfig::context()->appDataDirectory();
    } catch (const ConfigFatalError&) {
        return nullptr;
    }
    return TimelinePersistence::beginLoad(folder);
}

QString VeskApp::localeName()
{
    return VeskLanguage::current() == VeskLanguage::en ? QStringLiteral("en_US") : QStringLiteral("zh_CN");
}

VeskApp::VeskApp(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
{
    provideSoftwareShareContext();
    // The language first: the state's managers build texts as they are made (the notification
    // buttons, the desktop backends' messages).
    Preferences& preferences = VeskConfig::preferences();
    VeskLanguage::bootstrap(preferences, VeskLanguage::preferredLanguages(preferences),
                            QProcessEnvironment::systemEnvironment(), true);
    // The one owner of every manager and store, created before anything that shows them. A
    // relaunch waits for the instance it replaces to let go of the data folder.
    if (!options_.state.predecessorPID)
        options_.state.predecessorPID = SingleInstancePolicy::predecessorPID(options_.arguments);
    state_ = std::make_unique<AppState>(std::move(options_.state));
    if (options_.stateBuilt)
        options_.stateBuilt();

    // The router belongs to the screens, which the state cannot see: its rows are wired here.
    router_ = std::make_unique<NavigationRouter>();
    state_->analysis().onRequestTabSwitch = [router = QPointer<NavigationRouter>(router_.get())](
                                                AnalysisManager::DetailTab tab) {
        if (router)
            router->switchDetailTab(detailTab(tab));
    };
    connect(state_.get(), &AppState::pageRequested, router_.get(),
            [router = router_.get()](NotificationPage page) { router->navigate(routerPage(page)); });
    connect(state_.get(), &AppState::pendingTasksRequested, router_.get(), [router = router_.get()] {
        router->navigate(NavigationRouter::Page::tasks);
        router->switchTasksSubmodule(NavigationRouter::TasksSubmodule::pending);
    });
    // A page's view goes when the next one has faded in, but the engine keeps the types it compiled
    // for it (and the script objects that held them) for the life of the process: once the fade is
    // over, what no view uses any more is let go. The tasks page's types stay: they are held ahead.
    connect(router_.get(), &NavigationRouter::selectedPageChanged, this, [this] {
        QTimer::singleShot(pageReleaseDelayMs, this, [this] {
            releasePlanArchiveUnlessShown(*state_, *router_);
            if (!engine_)
                return;
            engine_->collectGarbage();
            engine_->trimComponentCache();
        });
    });
    connect(state_.get(), &AppState::backgroundImportsEnded, this, [this] { releasePlanArchiveUnlessShown(*state_, *router_); });

    // A second start brings the main window back, made again when it was destroyed: without a
    // tray it is the only way to reach the running instance.
    const auto mainWindow = [this]() -> QWindow* {
        if (!mainWindow_ && engine_)
            loadMainWindow();
        return mainWindow_;
    };
    shell_ = std::make_unique<VeskApplication>(VeskApplication::Dependencies{
        &preferences, &systemClock(), options_.channel, options_.channelName, state_->platform().loginItem.get(), {},
        mainWindow});
    if (options_.becomePrimary)
        shell_->becomePrimaryWhenFree();
    shell_->start(options_.arguments);

    // Closing the window leaves Vesk in the tray; without a tray it would be unreachable.
    QGuiApplication::setQuitOnLastWindowClosed(!QSystemTrayIcon::isSystemTrayAvailable());
    ApplicationPalette::follow(state_->settings());
    // Every view keeps still while the desktop has turned animations off.
    VeskMotion::setPreference(state_->platform().motionPreference.get());
    // A screen reader hears a disabled button as disabled, and cannot press it.
    PressableAccessible::install();
    // The second press of a double-click goes only where the first click went: not to the row that
    // moved up under the pointer, nor to what lay under a sheet that the first click closed.
    doubleClickGuard_ = std::make_unique<DoubleClickGuard>();
    // The focus stays in a list whose row went with it, on the next row's same control.
    rowRemovalFocus_ = std::make_unique<RowRemovalFocus>();
    // The keyboard and assistive programs reach only controls that are drawn: never one of a row
    // a list keeps in its pool.
    drawnFocusChain_ = std::make_unique<DrawnFocusChain>();
    // A notice kept from its room under a resting pointer shows within a moment on the state's
    // clock (the tests' manual one).
    noticeRoomClock_ = std::make_unique<NoticeRoomClock>(state_->clock());

    menuBar_ = std::make_unique<MenuBarModel>(
        state_->recording(), state_->analysis(), state_->sessions(), router_.get(),
        MenuBarModel::Actions{[this] { state_->startRecording(false); }, [this] { state_->stopRecording(true); },
                              [this] { state_->bringMainWindowForward(); }, [] { QCoreApplication::quit(); },
                              [this] { return state_->needsSignIn(); }},
        state_->clock());
    // The popover's totals of today start again at midnight.
    connect(&state_->dayChange(), &DayChangeNotifier::dayChanged, menuBar_.get(), &MenuBarModel::refresh);
    popover_ = std::make_unique<MenuBarPopover>(*menuBar_);
    presenter_ = std::make_unique<PopoverPresenter>(*popover_);

    // The plan screen, handing items to the agent tools through the application's dispatcher.
    PlanHomeModel::Dependencies plan;
    plan.sessions = &state_->sessions();
    plan.timeline = &state_->timeline();
    plan.recording = &state_->recording();
    plan.analysis = &state_->analysis();
    plan.router = router_.get();
    plan.clock = &state_->clock();
    plan.dayChange = &state_->dayChange();
    plan.relationships = &state_->relationshipMemory();
    plan.actions.startRecording = [this] { state_->startRecording(false); };
    plan.actions.stopRecording = [this] { state_->stopRecording(true); };
    plan.actions.installedTargets = [this] {
        state_->agentDiscovery().refresh();
        return state_->agentDiscovery().installedTargets();
    };
    plan.actions.startConversation = [this](const QString& text) { state_->conversations().sessionStore().startNewSession(text); };
    plan.dispatch = planDispatchServices(*state_);
    planPage_ = std::make_unique<PlanHomeModel>(std::move(plan));
    // A tool installed or removed shows on the cards at once, not at the page's next showing.
    AgentDiscoveryService* discovery = &state_->agentDiscovery();
    connect(&discovery->notifier(), &AgentDiscoveryNotifier::publishedViewChanged, planPage_.get(),
            [page = planPage_.get(), discovery] { page->setInstalledAgentTargets(discovery->installedTargets()); });
    wirePlanAgentActions(*state_, *planPage_);

    buildChat();
    buildShellModel();

    SettingsStore& settings = state_->settings();
    connect(&settings, &SettingsStore::hasCompletedOnboardingChanged, this, [this] {
        if (!state_->settings().hasCompletedOnboarding())
            return;
        if (LoginItem* item = state_->platform().loginItem.get())
            LoginItemManager::syncStatus(state_->settings(), *item);
        startDetached(state_->autoStartIfNeeded(), options_.tag);
    });
    connect(&state_->permissions(), &PermissionManager::screenRecordingGrantedChanged, this, [this] {
        if (state_->permissions().screenRecordingGranted())
            startDetached(state_->autoStartIfNeeded(), options_.tag);
    });
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this, &VeskApp::onShellNotification);
    connect(&settings, &SettingsStore::appearanceChanged, this, [this] {
        // The whole content is built again in the new appearance.
        if (mainWindow_)
            QMetaObject::invokeMethod(mainWindow_, "rebuildContent");
    });

    loadMainWindow();
    startBackgroundImportsAfterFirstFrame();
}

void VeskApp::startBackgroundImportsAfterFirstFrame()
{
    const QPointer<AppState> state(state_.get());
    const QPointer<VeskApp> self(this);
    const auto start = [state, self] {
        if (!state || !self)
            return;
        // The history page reads the analyses of the recordings it lists: made now, before the
        // imports share the heap, its first visit finds it ready.
        self->historyPage();
        state->loadAfterFirstFrame();
        state->startBackgroundImports();
        // The tasks page is the one most opened: its types (the plan screen's, and the tasks face's,
        // which the today page does not read) are compiled now on the QML loader's thread, so that
        // its first showing finds them compiled instead of compiling them then. Once: the start runs
        // from the first frame or from the fallback timer, whichever comes first.
        static const QString warmUp = QStringLiteral("tasksPageCompiledAhead");
        if (self->engine_ && !self->findChild<QQmlComponent*>(warmUp, Qt::FindDirectChildrenOnly)) {
            for (const char* file : {"qrc:/Vesk/Ui/Plan/PlanHomeView.qml", "qrc:/Vesk/Ui/Plan/TasksPage.qml"}) {
                auto* component = new QQmlComponent(self->engine_.get(), QUrl(QString::fromLatin1(file)),
                                                    QQmlComponent::Asynchronous, self);
                component->setObjectName(warmUp);
            }
        }
    };
    if (mainWindow_ && mainWindow_->isVisible()) {
        // On the next turn, not inside the frame's own signal.
        connect(mainWindow_, &QQuickWindow::frameSwapped, this, [this, start] { QTimer::singleShot(0, this, start); },
                Qt::SingleShotConnection);
        // A window that never draws (hidden at once, no compositor) must not keep the history out.
        QTimer::singleShot(backgroundImportFallbackMs, this, start);
    } else {
        QTimer::singleShot(0, this, start);
    }
}

VeskApp::~VeskApp()
{
    // The status item goes before the popover it opens, the views before the models they show,
    // the models before the state they read.
    shell_.reset();
    delete settingsWindow_.data();
    popover_.reset();
    presenter_.reset();
    engine_.reset();
    shellModel_.reset();
    scopeSource_.reset();
    insightsSource_.reset();
    menuBar_.reset();
    connectorsPage_.reset();
    workProfilePage_.reset();
    planPage_.reset();
    conversationList_.reset();
    chatPage_.reset();
    historyPage_.reset();
    executionHistory_.reset();
}

void VeskApp::buildChat()
{
    AppState* state = state_.get();
    const auto copyText = [state](const QString& text) {
        if (Clipboard* clipboard = state->platform().clipboard.get())
            clipboard->setText(text);
    };
    ChatPageModel::Dependencies chat;
    chat.engine = &state->conversations();
    chat.router = router_.get();
    chat.clock = &state->clock();
    chat.dayChange = &state->dayChange();
    chat.actions.installedTargets = [state] {
        state->agentDiscovery().refresh();
        return state->agentDiscovery().installedTargets();
    };
    chat.actions.workContextSnapshot = [state] {
        return state->workContextSnapshot(state->clock().now(), QTimeZone::systemTimeZone());
    };
    chat.actions.copyText = copyText;
    chat.actions.run = [state](const QString& runID) { return state->agentExecutions().run(runID); };
    chat.actions.openLink = [state](const QUrl& url) {
        Workspace* workspace = state->platform().workspace.get();
        return workspace && workspace->openUrl(url);
    };
    chat.actions.pickFiles = []() -> std::optional<QList<QUrl>> {
        // The dialogs start in the user's home, not in whatever folder the process was started from.
        return QFileDialog::getOpenFileUrls(nullptr, {}, QUrl::fromLocalFile(QDir::homePath()),
                                            L10n::format(QStringLiteral("文本、代码和图片 (%@)"),
                                                         QStringLiteral("*.txt *.md *.markdown *.csv *.tsv *.json *.xml *.yaml *.yml *.log "
                                                                        "*.c *.cc *.cpp *.h *.hpp *.py *.js *.ts *.swift *.java *.go *.rs "
                                                                        "*.sh *.png *.jpg *.jpeg *.gif *.heic *.webp *.bmp *.tiff"))
                                                + QStringLiteral(";;") + L10n::string(QStringLiteral("所有文件 (*)")));
    };
    chatPage_ = std::make_unique<ChatPageModel>(std::move(chat));
    // The installed tools can change while Vesk is in the background.
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, chatPage_.get(),
                [page = chatPage_.get()](Qt::ApplicationState applicationState) {
                    if (applicationState == Qt::ApplicationActive)
                        page->applicationBecameActive();
                });
    }

    ConversationListModel::Dependencies list;
    list.sessions = &state->conversations().sessionStore();
    list.progress = &state->conversations().progress();
    list.router = router_.get();
    list.preferences = &VeskConfig::preferences();
    list.clock = &state->clock();
    list.dayChange = &state->dayChange();
    list.copyText = copyText;
    conversationList_ = std::make_unique<ConversationListModel>(std::move(list));
}

ConnectorsPageModel& VeskApp::connectorsPage()
{
    if (!connectorsPage_) {
        connectorsPage_ = std::make_unique<ConnectorsPageModel>(
            state_->settings(), state_->connectors(),
            connectorsPageActions(state_->platform(), [state = QPointer<AppState>(state_.get())](AgentTarget target) {
                if (state)
                    state->agentDispatch().dispatcher().installRunnerSkillIfNeeded(target);
            }));
    }
    return *connectorsPage_;
}

WorkProfilePageModel& VeskApp::workProfilePage()
{
    if (!workProfilePage_) {
        workProfilePage_ = std::make_unique<WorkProfilePageModel>(workProfilePageDependencies(*state_));
    }
    return *workProfilePage_;
}

HistoryPageModel& VeskApp::historyPage()
{
    if (!historyPage_)
        buildHistoryPage();
    return *historyPage_;
}

void VeskApp::buildHistoryPage()
{
    AppState* state = state_.get();
    HistoryPageModel::Actions actions;
    // A row opens the recording in the dashboard's detail sheet.
    actions.selectSession = [this, state](const RecordingSession& session) {
        state->selectSession(session);
        if (shellModel_)
            shellModel_->dashboard()->openSessionDetail();
    };
    actions.deleteSession = [state](const RecordingSession& session) { return state->deleteSession(session); };
    actions.deletionBlockReason = [state](const RecordingSession& session) {
        return state->sessionDeletionBlockReason(session);
    };
    actions.analyzePending = [state](const QList<RecordingSession>& sessions) {
        state->analysis().analyzePendingSessions(sessions);
    };
    actions.isAnalyzing = [state] { return state->analysis().isAnalyzing(); };
    actions.reanalyzingProgress = [state] { return state->analysis().reanalyzingProgress(); };
    actions.analyzingSessionId = [state] { return state->analysis().analyzingSessionId(); };
    // The recording running now, as far as it has come.
    actions.currentRecording = [state]() -> std::optional<RecordingSession> {
        std::optional<RecordingSession> live = state->recording().currentSession();
        if (live) {
            live->frameCount = state->recording().frameCount();
            live->endTime = state->clock().now();
        }
        return live;
    };
    historyPage_ = std::make_unique<HistoryPageModel>(state->sessions(), *router_, state->clock(), std::move(actions));
    connect(&state->recording(), &RecordingManager::isRecordingChanged, historyPage_.get(),
            [this] { historyPage_->refresh(); });
    // "Today" and "this week" cover other recordings once the day has changed.
    connect(&state->dayChange(), &DayChangeNotifier::dayChanged, historyPage_.get(), [this] { historyPage_->refresh(); });
    // Its card's span and end follow the recording, a few times a minute.
    connect(&state->recording(), &RecordingManager::elapsedSecondsChanged, historyPage_.get(), [this, state] {
        if (state->recording().elapsedSeconds() % 15 == 0)
            historyPage_->refresh();
    });
    // The cards follow the analysis: its progress text, the recording being analysed.
    ExecutionHistoryModel::Actions runActions;
    runActions.takePendingFocus = [state] {
        std::optional<QString> id = state->pendingFocusRunID();
        state->setPendingFocusRunIDValue(std::nullopt);
        return id;
    };
    runActions.chooseExportPath = [](const QString& proposedName) -> std::optional<QString> {
        const QString path =
            QFileDialog::getSaveFileName(nullptr, {}, QDir::home().filePath(proposedName), QStringLiteral("JSON (*.json)"));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    runActions.now = [state] { return state->clock().now(); };
    runActions.isInstalled = [state](AgentTarget target) { return state->agentDispatch().dispatcher().isInstalled(target); };
    runActions.installations = &state->agentDiscovery().notifier();
    runActions.openConversation = [this, state](const QUuid& conversation) {
        state->conversations().sessionStore().setActiveSessionID(conversation);
        router_->navigate(NavigationRouter::Page::chats);
    };
    executionHistory_ = std::make_unique<ExecutionHistoryModel>(state->agentExecutions(), state->agentDispatch().controls(),
                                                                std::move(runActions));
    connect(state, &AppState::pendingFocusRunIDChanged, executionHistory_.get(),
            [this] { executionHistory_->pendingFocusChanged(); });
    historyPage_->setExecutions(executionHistory_.get());
    // Only a change of what the cards show redraws them: per-frame progress does not.
    connect(&state->analysis(), &AnalysisManager::statusChanged, historyPage_.get(),
            [this, state, shown = std::tuple<bool, std::optional<QString>, std::optional<QString>>()]() mutable {
                std::tuple<bool, std::optional<QString>, std::optional<QString>> now{
                    state->analysis().isAnalyzing(), state->analysis().reanalyzingProgress(),
                    state->analysis().analyzingSessionId()};
                if (now == shown)
                    return;
                shown = std::move(now);
                historyPage_->refresh();
            });
}

void VeskApp::buildShellModel()
{
    AppState* state = state_.get();
    insightsSource_ = std::make_unique<AppStateInsightsSource>(*state);
    scopeSource_ = std::make_unique<AppStateScopeSource>(*state);
    const auto needsSignIn = [state] { return state->needsSignIn(); };

    ShellModel::Dependencies d;
    d.settings = &state->settings();
    d.needsSignIn = needsSignIn;
    d.quit = [] { QCoreApplication::quit(); };
    d.openSettingsWindow = [this] { openSettingsWindow(); };
    CloudSyncStore* cloud = &state->cloudSync();
    d.signInGate.account = [cloud] {
        SignInGateModel::Account account;
        account.configured = cloud->isConfigured();
        account.authenticating = cloud->status().kind == CloudSyncStore::Status::Case::authenticating;
        if (cloud->status().kind == CloudSyncStore::Status::Case::failed)
            account.failure = cloud->status().text;
        return account;
    };
    d.signInGate.signIn = [cloud] { cloud->startWebsiteSignIn(); };
    d.signInGate.cancelSignIn = [cloud] { cloud->cancelAuthentication(); };
    d.signInGate.signInWithApple = [cloud] { cloud->signInWithApple(false); };
    d.signInGate.capabilities = [cloud] { return accountCapabilities(cloud); };
    // Without an account service no account view appears.
    if (cloud->isConfigured()) {
        AccountCenterModel::Actions centre;
        centre.account = [cloud] { return accountCenterAccount(*cloud); };
        centre.capabilities = [cloud] { return scopedAccountCapabilities(cloud); };
        centre.loadProfile = [cloud] { return cloud->loadAccountProfile(); };
        centre.startBrowserSignIn = [cloud](bool binding, std::optional<BrowserAuthenticationMethod> method) {
            cloud->startBrowserSignIn(binding, true, method);
        };
        centre.cancelSignIn = [cloud] { cloud->cancelAuthentication(); };
        d.accountCenter = std::move(centre);

        AppWebLogin* webLogin = &state->webLogin();
        WebLoginSheetModel::Actions sheet;
        sheet.prompt = [webLogin]() -> std::optional<WebLoginSheetModel::Prompt> {
            const auto& prompt = webLogin->webLoginPrompt();
            if (!prompt)
                return std::nullopt;
            return WebLoginSheetModel::Prompt{prompt->flow, prompt->origin, prompt->accountDisplayName,
                                              prompt->accountDetail, prompt->isSubmitting, prompt->errorMessage};
        };
        sheet.approve = [webLogin] { startDetached(webLogin->approveWebLogin(), QStringLiteral("WebLogin")); };
        sheet.cancel = [webLogin] { startDetached(webLogin->cancelWebLogin(), QStringLiteral("WebLogin")); };
        d.webLoginSheet = std::move(sheet);
    }

    d.onboarding.settings = &state->settings();
    d.onboarding.goals = &state->focusGoals();
    d.onboarding.permissions = &state->permissions();
    d.onboarding.router = router_.get();
    d.onboarding.scope = scopeSource_.get();
    d.onboarding.discovery = &state->agentDiscovery();
    d.onboarding.diskSpace = &state->recording().diskSpace();
    d.onboarding.accountServiceConfigured = AppState::hasAccountService();

    d.dashboard.router = router_.get();
    d.dashboard.sessions = &state->sessions();
    d.dashboard.recording = &state->recording();
    d.dashboard.analysis = &state->analysis();
    d.dashboard.settings = &state->settings();
    d.dashboard.account = {[state](std::function<void()> started) { state->startRecordingThen(false, std::move(started)); }, [state] { state->stopRecording(true); },
                           needsSignIn, {},
                           [state] { return state->cloudSync().session().has_value(); },
                           [state] { state->signOut(); },
                           [cloud] { return cloud->accountDisplayName(); }};
    d.dashboard.connectorsPage = [this]() -> QObject* { return &connectorsPage(); };
    d.dashboard.planPage = planPage_.get();
    d.dashboard.historyPage = [this]() -> QObject* { return &historyPage(); };
    d.dashboard.chatPage = chatPage_.get();
    d.dashboard.conversationList = conversationList_.get();
    d.dashboard.workProfilePage = [this]() -> QObject* { return &workProfilePage(); };
    d.dashboard.copyText = [state](const QString& text) {
        if (Clipboard* clipboard = state->platform().clipboard.get())
            clipboard->setText(text);
    };
    InsightsSessionSource* insightsSource = insightsSource_.get();
    NavigationRouter* router = router_.get();
    d.dashboard.insightsPage = [state, insightsSource, router] {
        InsightsPageModel::Dependencies page;
        page.insights = &state->insights();
        page.navigation = router;
        page.sessions = insightsSource;
        page.report.sessions = insightsSource;
        page.report.analyses = &state->analysisFiles();
        page.report.settings = &state->settings();
        page.report.workspace = state->platform().workspace.get();
        page.report.clock = &state->clock();
        return page;
    };
    d.dashboard.settingsPage = [this] {
        return settingsDependencies(*state_, *router_, *scopeSource_, shell_->updater());
    };
    d.dashboard.sessionDetail = [state, router] {
        SessionDetailModel::Dependencies detail;
        detail.sessions = &state->sessions();
        detail.analysis = &state->analysis();
        detail.router = router;
        detail.timeline = &state->timeline();
        detail.clock = &state->clock();
        detail.copyText = [state](const QString& text) {
            if (Clipboard* clipboard = state->platform().clipboard.get())
                clipboard->setText(text);
        };
        detail.copyData = [state](const QString& mimeType, const QByteArray& data) {
            if (Clipboard* clipboard = state->platform().clipboard.get())
                clipboard->setData(mimeType, data);
        };
        detail.chooseExportPath = [](const QString& proposedName) -> std::optional<QString> {
            const QString path =
                QFileDialog::getSaveFileName(nullptr, {}, QDir::home().filePath(proposedName), QStringLiteral("PDF (*.pdf)"));
            if (path.isEmpty())
                return std::nullopt;
            return path;
        };
        return detail;
    };
    shellModel_ = std::make_unique<ShellModel>(std::move(d));
    connect(cloud, &CloudSyncStore::statusChanged, shellModel_->signInGate(), &SignInGateModel::refresh);
    if (AccountCenterModel* centre = shellModel_->accountCenter()) {
        for (auto signal : {&CloudSyncStore::statusChanged, &CloudSyncStore::sessionChanged,
                            &CloudSyncStore::accountProfileChanged})
            connect(cloud, signal, centre, &AccountCenterModel::refresh);
        // The first reviewed result of a user not signed in offers the sign-in in the account centre.
        connect(state, &AppState::signInRequested, centre, [state, centre] {
            state->bringMainWindowForward();
            centre->open();
        });
    }
    if (WebLoginSheetModel* sheet = shellModel_->webLoginSheet())
        connect(&state->webLogin(), &AppWebLogin::webLoginPromptChanged, sheet, &WebLoginSheetModel::refresh);
    // The account decides between the gate and the rest, and what the record controls offer.
    connect(state, &AppState::accountChanged, shellModel_.get(), [this] {
        shellModel_->refresh();
        shellModel_->dashboard()->accountPanel()->refresh();
        menuBar_->refresh();
    });
}

void VeskApp::loadMainWindow()
{
    // Each screen is a QML module whose plugin is linked in (src/ui/CMakeLists.txt); its files lie
    // under qrc:/Vesk/Ui/<Screen>/, so that is where `import Vesk.Ui.<Screen>` looks.
    // A window made again (after the first was destroyed) comes from the same engine, whose
    // other windows (the settings) stay as they are.
    if (!engine_) {
        engine_ = std::make_unique<QQmlApplicationEngine>();
        engine_->addImportPath(QStringLiteral("qrc:/"));
        engine_->setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue(shellModel_.get())}});
    }
    engine_->load(QUrl(QStringLiteral("qrc:/Vesk/Ui/Shell/Main.qml")));
    const QList<QObject*> roots = engine_->rootObjects();
    mainWindow_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constLast());
    if (!mainWindow_)
        return;
    mainWindow_->setProperty("locale", QLocale(localeName()));
    connect(mainWindow_, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            runFirstStartupTask();
    });
    if (mainWindow_->isVisible())
        runFirstStartupTask();
}

QQuickWindow* VeskApp::openSettingsWindow()
{
    if (settingsWindow_) {
        settingsWindow_->show();
        settingsWindow_->raise();
        settingsWindow_->requestActivate();
        return settingsWindow_;
    }
    auto* model = new SettingsViewModel(settingsDependencies(*state_, *router_, *scopeSource_, shell_->updater()));
    QQmlComponent component(engine_.get(), QUrl(QStringLiteral("qrc:/Vesk/Ui/Settings/SettingsWindow.qml")));
    QObject* created = component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model)}});
    auto* window = qobject_cast<QQuickWindow*>(created);
    if (!window) {
        logLine(options_.tag, QStringLiteral("设置窗口无法加载：") + component.errorString());
        delete created;
        delete model;
        return nullptr;
    }
    model->setParent(window);
    window->setProperty("locale", QLocale(localeName()));
    settingsWindow_ = window;
    // A closed settings window goes with its state; the next opening starts afresh.
    connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
        if (!visible)
            window->deleteLater();
    });
    window->show();
    window->requestActivate();
    return window;
}

void VeskApp::runFirstStartupTask()
{
    ++startupTaskRuns_;
    mainWindow_->requestActivate();
    AppState* state = state_.get();
    StatusBarController::Source source{state, [state] { return state->recording().isRecording(); },
                                       [state] { return state->settings().hideMenuBarIcon(); }, presenter_.get()};
    startDetached(shell_->runFirstStartupTask({state, state, &state->settings(), std::move(source)}), options_.tag);
}

void VeskApp::onShellNotification(const QString& name)
{
    // A termination signal: the window's content stops the recording with its analysis before
    // the application quits (the delegate's own stop on quit then finds nothing left to stop).
    if (name == notification_names::veskShouldTerminate && mainWindow_)
        state_->stopRecording(true);
}

void VeskApp::finish()
{
    state_->waitForPendingStops();
    popover_->close();
}

} // namespace vesk
