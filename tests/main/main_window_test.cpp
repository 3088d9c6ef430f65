// The main window as main() builds it, over the fake desktop: the root screen (gate, wizard,
// dashboard), the wizard walked through to the dashboard, the sidebar and its destinations, the
// record button, the analysis banner, the keyboard, and every screen in one language at a time
// (rendered offscreen; the images are kept when VESK_SCREENSHOT_DIR names a folder).

#include "support/loopback_account_service.h"
#include "core/analysis/analysis_manager.h"
#include "core/capture/recording_manager.h"
#include "core/cloud/cloud_sync_store.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_language.h"
#include "core/gateway/http_exchange.h"
#include "core/sessions/session_store.h"
#include "main/vesk_app.h"
#include "support/analysis_test_support.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>
#include <QTimerEvent>

#include <algorithm>
#include <functional>
#include <tuple>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Page = NavigationRouter::Page;
using Screen = ShellModel::Screen;

bool hasHan(const QString& text)
{
    static const QRegularExpression han(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{F900}-\\x{FAFF}\\x{FF00}-\\x{FFEF}]"));
    return text.contains(han);
}

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void makeApp(std::optional<QString> cloudApiUrl = std::nullopt, bool settled = true)
    {
        // A fresh home each time: a run never inherits the onboarding of the one before (unless a
        // test relaunches over the same home on purpose).
        if (!relaunching || !home)
            home = std::make_unique<test::TempDir>();
        std::optional<QUrl> cloudEndpoint;
        if (cloudApiUrl)
            cloudEndpoint = QUrl(*cloudApiUrl);
        test::isolateApplication(home->path(), std::move(cloudApiUrl));
        test::FakePlatform fakes;
        grabber = fakes.screenGrabber;
        clipboard = fakes.clipboard;
        workspace = fakes.workspace;
        workspace->running = {ApplicationInfo{41, QStringLiteral("Notes"), QStringLiteral("org.example.Notes"), {}},
                              ApplicationInfo{42, QStringLiteral("Terminal"), QStringLiteral("XTerm"), {}}};
        VeskApp::Options options;
        // The account store takes only https from the configuration; the loopback service is handed in.
        options.state.cloudEndpoint = cloudEndpoint;
        options.state.cloudWebsiteHost = test::kLoginHost;
        options.state.platform = std::move(fakes.services);
        options.state.clock = &clock;
        options.state.agentToolEnvironment = tools();
        workspace->setApplicationFolders({options.state.agentToolEnvironment->userApplicationFolder});
        options.becomePrimary = false;
        app = std::make_unique<VeskApp>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();
        ASSERT_TRUE(app->isLoaded());
        if (!relaunching)
            window()->resize(1100, 760);
        if (settled)
            settle();
    }

    AgentDiscoveryService::Environment tools()
    {
        AgentDiscoveryService::Environment environment;
        environment.homeFolder = toolsHome.filePath("home");
        environment.configFolder = toolsHome.filePath("home/.config");
        environment.userApplicationFolder = toolsHome.filePath("apps");
        environment.procFolder = toolsHome.filePath("proc");
        QDir().mkpath(environment.userApplicationFolder);
        QFile entry(environment.userApplicationFolder + QStringLiteral("/qoder.desktop"));
        if (entry.open(QIODevice::WriteOnly))
            entry.write("[Desktop Entry]\nType=Application\nName=Qoder\nExec=qoder\n");
        return environment;
    }

    void TearDown() override
    {
        test::endApplication(app, app ? &app->state() : nullptr, clock);
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
        qunsetenv("VESK_LANGUAGE");
        http::setLoopbackHttpAllowedForTesting(false);
    }

    // The base URL of the account service on loopback, for an application that must sign in: a
    // request to a host outside the machine would wait on its name lookup, and fail or not
    // depending on the machine and its load.
    QString accountServiceUrl()
    {
        http::setLoopbackHttpAllowedForTesting(true);
        if (!accountServer.isListening()) {
            EXPECT_TRUE(accountServer.listen());
            accountService.install();
        }
        return accountServer.baseUrl().toString() + QStringLiteral("/");
    }

    // The next makeApp starts over the home of the last one and keeps the window's own size.
    bool relaunching = false;

    QQuickWindow* window() const { return app->mainWindow(); }
    ShellModel& shell() { return app->shellModel(); }
    NavigationRouter& router() { return app->router(); }
    DashboardModel& dashboard() { return *app->shellModel().dashboard(); }
    bool isRecording() { return app->state().recording().isRecording(); }

    // Whether every fade has reached its end: each screen layer is fully shown or hidden, and the
    // detail area shows its front page alone.
    bool faded() const
    {
        QList<QQuickItem*> pending{window()->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            const QVariant shown = item->property("shown");
            if (shown.isValid() && item->opacity() != (shown.toBool() ? 1.0 : 0.0))
                return false;
            if (item->objectName() == QLatin1String("detail")) {
                auto* front = item->property("front").value<QQuickItem*>();
                for (const char* name : {"pageA", "pageB"}) {
                    QQuickItem* page = findIn(item, name);
                    if (page && page->opacity() != (page == front ? 1.0 : 0.0))
                        return false;
                }
            }
            pending += item->childItems();
        }
        return true;
    }

    // Lets the fades end and the views follow. A fade ends on the first frame after its 0.3 s; a
    // sanitized build on a loaded machine can take seconds to draw that frame, so the wait is long
    // (it ends as soon as the fades have).
    void settle()
    {
        QCoreApplication::processEvents();
        EXPECT_TRUE(test::spinUntil([&] { return faded(); }, std::chrono::seconds(30)));
        QCoreApplication::processEvents();
    }

    // The item named `name` in the window's visual tree (pop-ups included).
    QQuickItem* find(const char* name) const
    {
        QQuickItem* root = window()->contentItem();
        while (root->parentItem())
            root = root->parentItem();
        return findIn(root, name);
    }
    // A non-visual object (a pop-up) named `name`, declared in an item of the window.
    QObject* findObject(const char* name) const
    {
        QList<QQuickItem*> pending{window()->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (QObject* found = item->findChild<QObject*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
                return found;
            pending += item->childItems();
        }
        return nullptr;
    }
    static QQuickItem* findIn(QQuickItem* from, const char* name)
    {
        QList<QQuickItem*> pending{from};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (item->objectName() == QLatin1String(name))
                return item;
            pending += item->childItems();
        }
        return nullptr;
    }

    // The visible text items of the window, with their texts.
    QList<QQuickItem*> visibleTexts() const
    {
        QList<QQuickItem*> texts;
        // From the window's root, so that pop-ups (the overlay) are included.
        QQuickItem* root = window()->contentItem();
        while (root->parentItem())
            root = root->parentItem();
        QList<QQuickItem*> pending{root};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (!item->isVisible() || item->opacity() == 0)
                continue;
            if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput"))
                texts.append(item);
            pending += item->childItems();
        }
        return texts;
    }
    QStringList visibleTextValues() const
    {
        QStringList values;
        for (const QQuickItem* item : visibleTexts())
            values.append(item->property("text").toString());
        return values;
    }

    void keep(const QString& name)
    {
        const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            window()->grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers);
        QCoreApplication::sendEvent(window(), &press);
        QCoreApplication::sendEvent(window(), &release);
    }

    ScriptedHttpServer accountServer;
    test::LoopbackAccountService accountService{accountServer};
    std::unique_ptr<test::TempDir> home;
    test::TempDir toolsHome;
    ManualClock clock{test::secondsAfterEpoch(0)};
    test::FakeScreenGrabber* grabber = nullptr;
    test::FakeClipboard* clipboard = nullptr;
    test::FakeWorkspace* workspace = nullptr;
    std::unique_ptr<VeskApp> app;
};

// Gate, then the wizard until onboarding is complete, then the dashboard; resetting onboarding
// brings a new wizard back.
TEST_F(MainWindowTest, RootShowsTheGateTheWizardOrTheDashboard)
{
    makeApp(accountServiceUrl());
    ASSERT_TRUE(app->state().needsSignIn());
    EXPECT_EQ(shell().screen(), Screen::signInGate);
    EXPECT_TRUE(find("signInGate")->property("active").toBool());
    TearDown();

    makeApp();
    EXPECT_EQ(shell().screen(), Screen::onboarding);
    OnboardingModel* first = shell().onboarding();
    ASSERT_TRUE(first);
    EXPECT_TRUE(find("onboarding")->property("active").toBool());
    EXPECT_FALSE(find("dashboard")->property("active").toBool());

    router().navigate(Page::insights);
    for (int i = 0; i < 5 && shell().screen() == Screen::onboarding; ++i)
        first->primaryAction();
    settle();
    EXPECT_EQ(shell().screen(), Screen::dashboard);
    EXPECT_TRUE(app->state().settings().hasCompletedOnboarding());
    EXPECT_EQ(router().selectedPage(), Page::today);
    EXPECT_TRUE(find("dashboard")->property("active").toBool());
    EXPECT_FALSE(find("onboarding")->property("active").toBool());

    app->state().settings().resetOnboarding();
    settle();
    EXPECT_EQ(shell().screen(), Screen::onboarding);
    ASSERT_TRUE(shell().onboarding());
    EXPECT_NE(shell().onboarding(), first);
    EXPECT_EQ(shell().onboarding()->step(), OnboardingModel::Step::welcome);
}

// The gate's button starts the website sign-in of the account store, its progress row offers the
// cancel, and the cancel brings the button back.
TEST_F(MainWindowTest, TheGateStartsAndCancelsTheWebsiteSignIn)
{
    makeApp(accountServiceUrl());
    ASSERT_EQ(shell().screen(), Screen::signInGate);
    CloudSyncStore& cloud = app->state().cloudSync();
    QQuickItem* signIn = find("signInButton");
    ASSERT_TRUE(signIn);
    EXPECT_TRUE(signIn->isEnabled());
    EXPECT_FALSE(find("serviceNotice")->isVisible());
    EXPECT_FALSE(find("signInProgress")->isVisible());

    QMetaObject::invokeMethod(signIn, "clicked");
    EXPECT_EQ(cloud.status().kind, CloudSyncStore::Status::Case::authenticating);
    // The service hands out the sign-in page, the browser opens it, and the sign-in waits for the
    // page's answer.
    ASSERT_TRUE(test::spinUntil([&] { return !workspace->openedUrls.isEmpty(); }));
    EXPECT_EQ(workspace->openedUrls.first().host(), test::kLoginHost);
    settle();
    EXPECT_EQ(cloud.status().kind, CloudSyncStore::Status::Case::authenticating);
    EXPECT_TRUE(find("signInProgress")->isVisible());
    EXPECT_FALSE(signIn->isEnabled());

    QMetaObject::invokeMethod(find("cancelSignInButton"), "clicked");
    EXPECT_EQ(cloud.status().kind, CloudSyncStore::Status::Case::signedOut);
    settle();
    EXPECT_FALSE(find("signInProgress")->isVisible());
    EXPECT_TRUE(signIn->isEnabled());
}

// The "任务" count is the live number of pending suggestions; destinations select the row of the
// page they fold into; today, tasks and calendar are separate positions, insights and report one.
TEST_F(MainWindowTest, SidebarFollowsTheRouterAndThePendingInbox)
{
    makeApp();
    app->state().settings().setHasCompletedOnboarding(true);
    settle();
    auto* tasksRow = find("row:tasks");
    ASSERT_TRUE(tasksRow);
    QQuickItem* badge = findIn(tasksRow, "badge");
    ASSERT_TRUE(badge);
    EXPECT_FALSE(badge->isVisible());

    QList<PendingAction> pending;
    for (int i = 0; i < 3; ++i) {
        PendingAction action;
        action.id = QStringLiteral("pending-%1").arg(i);
        action.title = QStringLiteral("写周报 %1").arg(i);
        action.status = ActionStatus::pending;
        action.createdAt = clock.now();
        pending.append(action);
    }
    app->state().sessions().setCurrentPendingActions(pending);
    QCoreApplication::processEvents(); // the count follows on the next turn of the event loop
    EXPECT_EQ(dashboard().pendingCount(), int(app->state().sessions().activeInboxPendingSuggestions().size()));
    EXPECT_GT(dashboard().pendingCount(), 0);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->property("text").toString(), QString::number(dashboard().pendingCount()));
    app->state().sessions().setCurrentPendingActions({});
    QCoreApplication::processEvents();
    EXPECT_EQ(dashboard().pendingCount(), 0);
    EXPECT_FALSE(badge->isVisible());

    struct Case {
        Page destination;
        const char* selectedRow;  // nullptr: no row selected
        const char* position;
    };
    for (const Case& c : {Case{Page::calendar, "row:tasks", "tasks"}, Case{Page::report, "row:insights", "insights"},
                          Case{Page::executions, "row:history", "history"}, Case{Page::workspace, nullptr, "workspace"},
                          Case{Page::routines, nullptr, "routines"}, Case{Page::settings, nullptr, "settings"},
                          Case{Page::today, "row:today", "today"}}) {
        SCOPED_TRACE(c.position);
        router().navigate(c.destination);
        for (const char* row : {"row:today", "row:tasks", "row:insights", "row:history", "row:connectors"})
            EXPECT_EQ(find(row)->property("selected").toBool(), c.selectedRow && QByteArray(row) == c.selectedRow) << row;
        EXPECT_EQ(dashboard().pagePosition(), QString::fromLatin1(c.position));
    }

    // One insights page for insights and report; a new one after leaving.
    router().navigate(Page::insights);
    InsightsPageModel* page = dashboard().insightsPage();
    ASSERT_TRUE(page);
    router().navigate(Page::report);
    EXPECT_EQ(dashboard().insightsPage(), page);
    EXPECT_EQ(router().selectedInsightsSubmodule(), NavigationRouter::InsightsSubmodule::report);
    settle();
    router().navigate(Page::history);
    EXPECT_EQ(dashboard().insightsPage(), nullptr);
    router().navigate(Page::insights);
    EXPECT_NE(dashboard().insightsPage(), nullptr);
    settle();

    // Today and tasks are two positions: the page view is made anew.
    router().navigate(Page::today);
    settle();
    auto* front = find("detail")->property("front").value<QQuickItem*>();
    QObject* todayView = front ? front->property("item").value<QObject*>() : nullptr;
    router().navigate(Page::tasks);
    settle();
    front = find("detail")->property("front").value<QQuickItem*>();
    ASSERT_TRUE(front);
    EXPECT_NE(front->property("item").value<QObject*>(), todayView);

    // The connectors position hosts the application's connectors page, not a placeholder.
    router().navigate(Page::connectors);
    settle();
    EXPECT_EQ(dashboard().connectorsPage(), &app->connectorsPage());
    EXPECT_TRUE(dashboard().placeholder().isEmpty());
    front = find("detail")->property("front").value<QQuickItem*>();
    ASSERT_TRUE(front);
    QObject* connectorsView = front->property("item").value<QObject*>();
    ASSERT_TRUE(connectorsView);
    EXPECT_EQ(connectorsView->property("model").value<QObject*>(), &app->connectorsPage());
    router().navigate(Page::today);

    // The popover's "设置..." lands on the settings position, which shows the settings made afresh
    // and opened on the router's settings tab; Ctrl+, shows them in a window of their own.
    app->menuBar().openSettings();
    settle();
    ASSERT_TRUE(dashboard().settingsPage());
    EXPECT_TRUE(dashboard().placeholder().isEmpty());
    EXPECT_EQ(dashboard().settingsPage()->page(), QStringLiteral("system"));
    front = find("detail")->property("front").value<QQuickItem*>();
    ASSERT_TRUE(front && front->property("item").value<QObject*>());
    EXPECT_EQ(front->property("item").value<QObject*>()->property("model").value<QObject*>(), dashboard().settingsPage());
    router().navigate(Page::today);
    settle();
    EXPECT_FALSE(dashboard().settingsPage());
    router().setSelectedSettingsTab(NavigationRouter::SettingsTab::recording);
    router().navigate(Page::settings);
    settle();
    ASSERT_TRUE(dashboard().settingsPage());
    EXPECT_EQ(dashboard().settingsPage()->page(), QStringLiteral("capture"));
    shell().openSettingsWindow();
    QQuickWindow* settingsWindow = app->settingsWindow();
    ASSERT_TRUE(settingsWindow);
    EXPECT_TRUE(settingsWindow->isVisible());
    EXPECT_EQ(settingsWindow->minimumSize(), QSize(780, 580));
    auto* windowModel = settingsWindow->property("model").value<SettingsViewModel*>();
    ASSERT_TRUE(windowModel);
    EXPECT_EQ(windowModel->page(), QStringLiteral("capture"));
    settingsWindow->close();
    EXPECT_TRUE(test::spinUntil([&] { return !app->settingsWindow(); }));
    router().navigate(Page::today);
    EXPECT_EQ(dashboard().connectorsPage(), nullptr);

    // The today and tasks positions host the application's plan screen, not a placeholder.
    for (Page destination : {Page::today, Page::tasks}) {
        router().navigate(destination);
        settle();
        EXPECT_EQ(dashboard().planPage(), &app->planPage());
        EXPECT_TRUE(dashboard().placeholder().isEmpty());
        front = find("detail")->property("front").value<QQuickItem*>();
        ASSERT_TRUE(front);
        QObject* planView = front->property("item").value<QObject*>();
        ASSERT_TRUE(planView);
        EXPECT_EQ(planView->property("model").value<QObject*>(), &app->planPage());
    }
    // The history position hosts the application's history page, not a placeholder.
    router().navigate(Page::history);
    settle();
    EXPECT_EQ(dashboard().historyPage(), &app->historyPage());
    EXPECT_TRUE(dashboard().placeholder().isEmpty());
    front = find("detail")->property("front").value<QQuickItem*>();
    ASSERT_TRUE(front);
    QObject* historyView = front->property("item").value<QObject*>();
    ASSERT_TRUE(historyView);
    EXPECT_EQ(historyView->property("model").value<QObject*>(), &app->historyPage());
    // The chats position hosts the chat screen; the sidebar lists the conversations.
    router().navigate(Page::chats);
    settle();
    EXPECT_EQ(dashboard().chatPage(), &app->chatPage());
    EXPECT_TRUE(dashboard().placeholder().isEmpty());
    front = find("detail")->property("front").value<QQuickItem*>();
    ASSERT_TRUE(front);
    QObject* chatView = front->property("item").value<QObject*>();
    ASSERT_TRUE(chatView);
    EXPECT_EQ(chatView->property("model").value<QObject*>(), &app->chatPage());
    EXPECT_TRUE(find("newConversation"));
}

// Lets `span` pass for the timers while the animations stand still: every single-shot timer due
// within it fires now.
void passTimersBy(std::chrono::milliseconds span)
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (QObject* timer : dispatcher->children()) {
        if (!timer->inherits("QSingleShotTimer"))
            continue;
        for (const QAbstractEventDispatcher::TimerInfo& info : dispatcher->registeredTimers(timer)) {
            if (info.interval > span.count())
                continue;
            QTimerEvent event(info.timerId);
            QCoreApplication::sendEvent(timer, &event);
        }
    }
    QCoreApplication::processEvents();
}

// The QML warnings logged while it lives.
class QmlWarnings {
public:
    QmlWarnings() { previous = qInstallMessageHandler(&QmlWarnings::handle); }
    ~QmlWarnings() { qInstallMessageHandler(previous); }
    QStringList take() { return std::exchange(logged, {}); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String(".qml:")))
            logged.append(message);
        previous(type, context, message);
    }
    static inline QtMessageHandler previous = nullptr;
    static inline QStringList logged;
};

// A page made for its position keeps its model while its view fades out, however long the fade
// takes on a busy machine, and the model goes once the view has: the view never reads a model
// that is gone.
TEST_F(MainWindowTest, ALeavingPageKeepsItsModelUntilItsViewHasGone)
{
    makeApp();
    app->state().settings().setHasCompletedOnboarding(true);
    settle();
    const std::pair<Page, std::function<QObject*()>> pages[] = {
        {Page::insights, [this] { return dashboard().insightsPage(); }},
        {Page::settings, [this] { return dashboard().settingsPage(); }}};
    for (const auto& [page, current] : pages) {
        SCOPED_TRACE(DashboardModel::positionOf(page).toStdString());
        router().navigate(page);
        settle();
        const QPointer<QObject> model = current();
        ASSERT_TRUE(model);
        auto* front = find("detail")->property("front").value<QQuickItem*>();
        const QPointer<QObject> view = front ? front->property("item").value<QObject*>() : nullptr;
        ASSERT_TRUE(view);

        QmlWarnings warnings;
        router().navigate(Page::history);
        EXPECT_EQ(current(), nullptr);
        // The fade out stalls far beyond its planned length.
        QObject* fade = findObject("pageFadeOut");
        ASSERT_TRUE(fade);
        ASSERT_TRUE(fade->property("running").toBool());
        fade->setProperty("paused", true);
        passTimersBy(1s);
        EXPECT_TRUE(view);
        EXPECT_TRUE(model);

        fade->setProperty("paused", false);
        EXPECT_TRUE(test::spinUntil([&] { return !view && !model; }));
        EXPECT_EQ(warnings.take(), QStringList());
    }
}

// The window keeps one size, the user's: no page changes it, a page that needs more room than the
// window has is laid out at its least size and scrolls inside the window, and the size the user
// left is the size of the next launch.
TEST_F(MainWindowTest, TheWindowKeepsTheUsersSizeOnEveryPageAndAcrossLaunches)
{
    // In English, whose texts are the wider (the fixture clears the language at tear-down).
    qputenv("VESK_LANGUAGE", "en");
    makeApp();
    app->state().settings().setHasCompletedOnboarding(true);
    settle();
    QQuickWindow* main = window();
    EXPECT_EQ(main->minimumSize(), QSize(680, 520));
    main->resize(680, 520);
    settle();

    struct Case {
        Page destination;
        int leastDetailWidth;
        int leastHeight;
    };
    for (const Case& c : {Case{Page::today, 0, 0}, Case{Page::tasks, 0, 0}, Case{Page::history, 582, 480},
                          Case{Page::settings, 0, 580}, Case{Page::connectors, 0, 0}, Case{Page::insights, 0, 0}}) {
        router().navigate(c.destination);
        settle();
        EXPECT_EQ(main->minimumSize(), QSize(680, 520));
        EXPECT_EQ(main->size(), QSize(680, 520));
        // The page itself is laid out no narrower than its frame; the detail area scrolls to it.
        QQuickItem* scroller = find("pageScroller");
        ASSERT_TRUE(scroller);
        EXPECT_GE(scroller->property("contentWidth").toReal(), c.leastDetailWidth);
        // (The height counts from the detail area's top, above the banner's inset.)
        EXPECT_GE(scroller->y() + scroller->property("contentHeight").toReal(), c.leastHeight - 1.0);
    }
    // Nor are the recordings' figures and filter row: the row is laid out at least as wide as its
    // content.
    router().navigate(Page::history);
    settle();
    app->historyPage().setShowingRecordings(true);
    settle();
    QQuickItem* rangeDisplay = find("rangeDisplay");
    ASSERT_TRUE(rangeDisplay);
    QQuickItem* filterRow = rangeDisplay->parentItem();
    EXPECT_TRUE(test::spinUntil([&] { return filterRow->width() >= filterRow->implicitWidth(); }))
        << filterRow->width() << " < " << filterRow->implicitWidth();

    // The tasks page's tab row (with the add-task controls of today's tasks) is never cut.
    router().setSelectedTasksSubmodule(NavigationRouter::TasksSubmodule::todayTasks);
    router().navigate(Page::tasks);
    settle();
    QQuickItem* tabBar = find("tasksTabBar");
    ASSERT_TRUE(tabBar);
    EXPECT_GT(tabBar->implicitWidth(), 0);
    EXPECT_TRUE(test::spinUntil([&] { return tabBar->width() >= tabBar->implicitWidth(); }))
        << tabBar->width() << " < " << tabBar->implicitWidth();

    // The size the user leaves is the size of the next launch; a maximised window keeps it too.
    main->resize(930, 655);
    settle();
    main->showMaximized();
    settle();
    test::endApplication(app, &app->state(), clock);
    relaunching = true;
    makeApp();
    EXPECT_EQ(window()->size(), QSize(930, 655));
}

// The first frame shows the today page; the history page is made after that frame, the connectors
// page on its first visit, and the history then follows the recordings stored before and after.
TEST_F(MainWindowTest, PagesOutOfViewAreMadeAfterTheFirstFrameAndFollowTheStore)
{
    makeApp(std::nullopt, false);
    EXPECT_FALSE(app->hasHistoryPage());
    EXPECT_FALSE(app->hasConnectorsPage());
    app->state().settings().setAutoAnalyze(false);
    app->state().settings().setHasCompletedOnboarding(true);
    settle();
    if (isRecording())
        app->state().stopRecording(false);
    app->state().waitForPendingStops();
    EXPECT_TRUE(test::spinUntil([&] { return app->hasHistoryPage(); }));
    EXPECT_FALSE(app->hasConnectorsPage());

    const auto recording = [&](const QString& id, qint64 hoursAgo) {
        RecordingSession session;
        session.sessionId = id;
        session.startTime = clock.now().addSecs(-hoursAgo * 3600);
        session.endTime = session.startTime.addSecs(1800);
        session.frameCount = 40;
        return session;
    };
    const RecordingSession before = recording(QStringLiteral("before-visit"), 2);
    app->state().sessions().setSessions({before});
    router().navigate(Page::history);
    settle();
    HistoryPageModel& history = app->historyPage();
    EXPECT_EQ(dashboard().historyPage(), &history);
    history.setShowingRecordings(true);
    history.setRangeFilter(QStringLiteral("全部"));
    EXPECT_EQ(history.periodCount(), 1);

    app->state().sessions().setSessions({before, recording(QStringLiteral("after-visit"), 72)});
    QCoreApplication::processEvents();
    EXPECT_EQ(history.periodCount(), 2);
    EXPECT_FALSE(app->hasConnectorsPage());

    router().navigate(Page::connectors);
    settle();
    ASSERT_TRUE(app->hasConnectorsPage());
    EXPECT_EQ(dashboard().connectorsPage(), &app->connectorsPage());
}

// The recording sheet is made when a recording is opened, with that recording's model, and goes
// when it closes: Escape closes it, and the next opening shows the recording opened then.
TEST_F(MainWindowTest, TheRecordingSheetIsMadeForTheRecordingOpenedAndEscapeClosesIt)
{
    makeApp();
    app->state().settings().setAutoAnalyze(false);
    app->state().settings().setHasCompletedOnboarding(true);
    settle();
    if (isRecording())
        app->state().stopRecording(false);
    app->state().waitForPendingStops();
    QList<RecordingSession> recordings;
    for (const char* id : {"first-opened", "second-opened"}) {
        RecordingSession session;
        session.sessionId = QString::fromLatin1(id);
        session.startTime = clock.now().addSecs(-3600 * (recordings.size() + 1));
        session.endTime = session.startTime.addSecs(1800);
        session.frameCount = 40;
        recordings.append(session);
    }
    app->state().sessions().setSessions(recordings);
    QQuickItem* content = find("sessionDetailContent");
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->property("item").value<QQuickItem*>()) << "nothing of the sheet before a recording opens";

    for (const RecordingSession& session : recordings) {
        app->state().selectSession(session);
        dashboard().openSessionDetail();
        settle();
        ASSERT_TRUE(dashboard().sessionDetail());
        auto* view = content->property("item").value<QQuickItem*>();
        ASSERT_TRUE(view) << session.sessionId.toStdString();
        EXPECT_EQ(view->property("model").value<QObject*>(), dashboard().sessionDetail());
        EXPECT_TRUE(find("sessionDetailSheet")->isVisible());
        key(Qt::Key_Escape);
        ASSERT_TRUE(test::spinUntil([&] { return !dashboard().sessionDetail(); }));
        settle();
        EXPECT_FALSE(find("sessionDetailSheet")->isVisible());
        EXPECT_FALSE(content->property("item").value<QQuickItem*>());
    }
}

// The record button stops a recording with its session saved and starts the next (the product
// event first, also when the start is then refused); the help follows the recording flag.
TEST_F(MainWindowTest, RecordButtonStartsAndStopsARecording)
{
    makeApp();
    app->state().settings().setAutoAnalyze(false);
    // Finishing onboarding starts observing by itself.
    app->state().settings().setHasCompletedOnboarding(true);
    ASSERT_TRUE(test::spinUntil([&] { return isRecording(); }, 10s));
    settle();
    SidebarAccountPanelModel& panel = *dashboard().accountPanel();
    // Without an account service there is no account to be online with: no dot on the picture.
    QQuickItem* dot = find("statusDot");
    EXPECT_TRUE(!dot || !dot->isVisible());
    EXPECT_EQ(panel.recordHelp(), QStringLiteral("正在观察，点击暂停"));
    keep(QStringLiteral("dashboard_record_recording"));

    panel.toggleObservation();
    EXPECT_FALSE(isRecording());
    ASSERT_TRUE(test::spinUntil([&] { return app->state().pendingStops() == 0; }));
    EXPECT_EQ(app->state().sessions().sessions().size(), 1);
    EXPECT_EQ(panel.recordHelp(), QStringLiteral("开始观察"));
    settle();
    keep(QStringLiteral("dashboard_record_idle"));

    panel.toggleObservation();
    ASSERT_TRUE(test::spinUntil([&] { return isRecording(); }, 10s));
    EXPECT_EQ(panel.recordHelp(), QStringLiteral("正在观察，点击暂停"));
    panel.toggleObservation();
    ASSERT_TRUE(test::spinUntil([&] { return app->state().pendingStops() == 0; }));
    EXPECT_EQ(app->state().sessions().sessions().size(), 2);

    // The product event counts a start that began, never one the state refuses.
    QStringList calls;
    SidebarAccountPanelModel spy(app->state().recording(), app->state().settings(), router(),
                                 {[&](std::function<void()> started) {
                                      calls << QStringLiteral("start");
                                      app->state().startRecordingThen(false, std::move(started));
                                  },
                                  [&] { calls << QStringLiteral("stop"); }, [] { return false; },
                                  [&](const QString& event, const QMap<QString, QString>&) { calls << event; },
                                  {},
                                  {}});
    // With screenshots chosen, a screen that cannot be read refuses the start (a text-only
    // recording would start without it).
    ObservationScope withScreenshots = app->state().observationScope();
    withScreenshots.captureMode = ObservationScope::CaptureMode::includeScreenshots;
    app->state().setObservationScope(withScreenshots);
    grabber->availability = Availability::no(QStringLiteral("denied"));
    spy.toggleObservation();
    ASSERT_TRUE(test::spinUntil([&] { return !app->state().isStartingRecording(); }, 10s));
    EXPECT_FALSE(isRecording());
    EXPECT_EQ(calls, (QStringList{QStringLiteral("start")})) << "a refused start is not counted";
    // The refusal is in the window's banner and in the popover.
    AnalysisBannerModel& banner = *dashboard().banner();
    EXPECT_TRUE(banner.hasToast());
    EXPECT_TRUE(banner.toastIsError());
    settle();
    EXPECT_TRUE(find("analysisToast")->isVisible());
    EXPECT_TRUE(app->menuBar().analysisFailureText().contains(banner.toastText()));
    keep(QStringLiteral("dashboard_refused_start"));

    // Allowed again, the start is counted once the recording runs.
    grabber->availability = Availability::yes();
    spy.toggleObservation();
    ASSERT_TRUE(test::spinUntil([&] { return isRecording(); }, 10s));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("start"), QStringLiteral("start"), QStringLiteral("observation_started")}));
    app->state().stopRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return app->state().pendingStops() == 0; }));
}

// Signed in, the account menu ends with "退出登录", which only asks: "取消" keeps the account and the
// recording; the confirmation signs out, the recording stops and the sign-in gate comes back. The
// menu and the question in each language.
TEST_F(MainWindowTest, TheAccountMenuSignsOutAfterAConfirmation)
{
    http::setLoopbackHttpAllowedForTesting(true);
    // The account service: the website-login withdrawals of the sign-out go here.
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    for (const char* language : {"zh", "en"}) {
        SCOPED_TRACE(language);
        const bool english = QByteArray(language) == "en";
        const QString suffix = QStringLiteral("_") + QString::fromLatin1(language);
        qputenv("VESK_LANGUAGE", language);
        makeApp(server.baseUrl().toString() + QStringLiteral("/"));
        CloudSession session;
        session.accessToken = QStringLiteral("a");
        session.refreshToken = QStringLiteral("r");
        session.expiresAt = clock.now().addDays(1);
        session.userID = QStringLiteral("u");
        session.displayName = QStringLiteral("林一");
        CloudSyncStore& cloud = app->state().cloudSync();
        ASSERT_TRUE(test::runTask(cloud.installSession(session, cloud.sessionGeneration())));
        app->state().settings().setHasCompletedOnboarding(true);
        ASSERT_TRUE(test::spinUntil([&] { return isRecording(); }, 10s));
        settle();
        ASSERT_EQ(shell().screen(), Screen::dashboard);

        QObject* menu = findObject("accountMenu");
        QObject* question = findObject("signOutConfirmation");
        ASSERT_TRUE(menu && question);
        const auto askToSignOut = [&] {
            QMetaObject::invokeMethod(find("identityButton"), "clicked");
            settle();
            QQuickItem* row = find("signOutRow");
            ASSERT_TRUE(row && row->isVisible());
            QMetaObject::invokeMethod(row, "clicked");
            settle();
            EXPECT_FALSE(menu->property("visible").toBool()) << "the row closes the menu first";
            EXPECT_TRUE(question->property("visible").toBool());
        };
        QMetaObject::invokeMethod(find("identityButton"), "clicked");
        settle();
        keep(QStringLiteral("account_menu_signed_in") + suffix);
        QMetaObject::invokeMethod(find("identityButton"), "clicked");
        settle();

        askToSignOut();
        const QStringList shown = visibleTextValues();
        EXPECT_TRUE(shown.contains(english ? QStringLiteral("Sign out? Recordings, tasks and history on this computer are kept.")
                                           : QStringLiteral("退出登录？本机录制、任务和历史记录会保留。")));
        EXPECT_TRUE(shown.contains(english ? QStringLiteral("Sign Out") : QStringLiteral("退出登录")));
        EXPECT_TRUE(shown.contains(english ? QStringLiteral("Cancel") : QStringLiteral("取消")));
        keep(QStringLiteral("sign_out_question") + suffix);
        QMetaObject::invokeMethod(find("signOutCancel"), "clicked");
        settle();
        EXPECT_FALSE(question->property("visible").toBool());
        EXPECT_TRUE(cloud.session());
        EXPECT_TRUE(isRecording());

        askToSignOut();
        QMetaObject::invokeMethod(find("signOutConfirm"), "clicked");
        settle();
        EXPECT_FALSE(cloud.session());
        EXPECT_FALSE(isRecording());
        EXPECT_EQ(shell().screen(), Screen::signInGate);
        EXPECT_FALSE(dashboard().accountPanel()->canSignOut()) << "no session, nothing to sign out of";
        ASSERT_TRUE(test::spinUntil([&] { return app->state().pendingStops() == 0; }));
        TearDown();
    }
    http::setLoopbackHttpAllowedForTesting(false);
}

// A new user on a configured account service: the gate signs in through the website's return
// link, the account centre shows the account and the login methods to bind, a website login is
// approved in its sheet (one whose approval fails says why and only closes), and the sign-out
// brings the gate back. Without an account service none of these views exist.
TEST_F(MainWindowTest, AccountViewsFromSignInToSignOut)
{
    makeApp();
    EXPECT_EQ(shell().accountCenter(), nullptr);
    EXPECT_EQ(shell().webLoginSheet(), nullptr);
    app->state().settings().setHasCompletedOnboarding(true);
    settle();
    QMetaObject::invokeMethod(find("identityButton"), "clicked");
    settle();
    ASSERT_TRUE(find("accountCenterRow"));
    EXPECT_FALSE(find("accountCenterRow")->isVisible());
    TearDown();

    for (const char* language : {"zh", "en"}) {
        SCOPED_TRACE(language);
        const bool english = QByteArray(language) == "en";
        const QString suffix = QStringLiteral("_") + QString::fromLatin1(language);
        qputenv("VESK_LANGUAGE", language);
        const QString service = accountServiceUrl();
        accountService.setProfile(QJsonObject{{QStringLiteral("emailMasked"), QStringLiteral("l***@example.com")}});
        accountService.setCapabilities(QJsonObject{{QStringLiteral("phoneLoginAvailable"), false},
                                                   {QStringLiteral("browserLoginAvailable"), true},
                                                   {QStringLiteral("googleLoginAvailable"), true}});
        makeApp(service);
        CloudSyncStore& cloud = app->state().cloudSync();
        ASSERT_EQ(shell().screen(), Screen::signInGate);
        // The gate asked for the routes when it showed.
        ASSERT_TRUE(test::spinUntil([&] { return !shell().signInGate()->checking(); }));
        settle();
        EXPECT_FALSE(find("networkNotice")->isVisible());
        EXPECT_FALSE(find("recheckButton")->isVisible());
        keep(QStringLiteral("account_gate") + suffix);

        QMetaObject::invokeMethod(find("signInButton"), "clicked");
        ASSERT_TRUE(test::spinUntil([&] { return !workspace->openedUrls.isEmpty(); }));
        settle();
        keep(QStringLiteral("account_gate_signing_in") + suffix);
        // The website sends the browser back; the link handler hands the link to the attempt.
        EXPECT_TRUE(cloud.handleSignInCallback(accountService.returnLink()));
        ASSERT_TRUE(test::spinUntil([&] { return cloud.session().has_value(); })) << cloud.status().text.toStdString();
        app->state().settings().setHasCompletedOnboarding(true);
        settle();
        ASSERT_EQ(shell().screen(), Screen::dashboard);
        EXPECT_EQ(dashboard().accountPanel()->name(), QStringLiteral("李雷"));

        QMetaObject::invokeMethod(find("identityButton"), "clicked");
        settle();
        QQuickItem* centreRow = find("accountCenterRow");
        ASSERT_TRUE(centreRow && centreRow->isVisible());
        QMetaObject::invokeMethod(centreRow, "clicked");
        QObject* centreSheet = findObject("accountCenterSheet");
        ASSERT_TRUE(centreSheet);
        ASSERT_TRUE(shell().accountCenter());
        ASSERT_TRUE(test::spinUntil([&] {
            return cloud.accountProfile().has_value() && shell().accountCenter()->googleAvailable();
        }));
        settle();
        EXPECT_TRUE(centreSheet->property("visible").toBool());
        const QStringList centre = visibleTextValues();
        EXPECT_TRUE(centre.contains(english ? QStringLiteral("Bind login methods to this account.")
                                            : QStringLiteral("为现在的账号绑定登录方式。")));
        EXPECT_TRUE(centre.contains(english ? QStringLiteral("Bound e-mail: l***@example.com")
                                            : QStringLiteral("已绑定邮箱：l***@example.com")))
            << centre.join(u'|').toStdString();
        EXPECT_TRUE(centre.contains(english ? QStringLiteral("Bind Google") : QStringLiteral("绑定 Google")));
        keep(QStringLiteral("account_centre") + suffix);
        QMetaObject::invokeMethod(find("doneButton"), "clicked");
        settle();
        EXPECT_FALSE(centreSheet->property("visible").toBool());

        WebLoginSheetModel& sheet = *shell().webLoginSheet();
        const QUrl link(QStringLiteral("vesk://auth/web-login?flow=") + test::kOpaque);
        app->state().handleWebLoginURL(link);
        ASSERT_TRUE(test::spinUntil([&] { return sheet.shown(); }));
        settle();
        EXPECT_TRUE(visibleTextValues().contains(QStringLiteral("https://app.vesk.test")));
        EXPECT_TRUE(visibleTextValues().contains(english ? QStringLiteral("Confirm sign-in") : QStringLiteral("确认登录")));
        keep(QStringLiteral("web_login_approval") + suffix);
        QMetaObject::invokeMethod(find("approveButton"), "clicked");
        ASSERT_TRUE(test::spinUntil([&] { return !sheet.shown(); }));
        bool approved = false;
        for (const RecordedRequest& request : accountServer.requests())
            approved = approved || request.path == QLatin1String("/v1/auth/web/approve");
        EXPECT_TRUE(approved);

        accountService.failNext(QStringLiteral("/v1/auth/web/approve"), 500);
        app->state().handleWebLoginURL(link);
        ASSERT_TRUE(test::spinUntil([&] { return sheet.shown(); }));
        QMetaObject::invokeMethod(find("approveButton"), "clicked");
        ASSERT_TRUE(test::spinUntil([&] { return sheet.hasError(); }));
        settle();
        EXPECT_TRUE(find("closeButton")->isVisible());
        EXPECT_FALSE(find("approveButton")->isVisible());
        keep(QStringLiteral("web_login_failed") + suffix);
        // Only "关闭" is left: Return does nothing, Escape closes.
        key(Qt::Key_Return);
        settle();
        EXPECT_TRUE(sheet.shown());
        key(Qt::Key_Escape);
        ASSERT_TRUE(test::spinUntil([&] { return !sheet.shown(); }));

        QMetaObject::invokeMethod(find("identityButton"), "clicked");
        settle();
        QMetaObject::invokeMethod(find("signOutRow"), "clicked");
        settle();
        QMetaObject::invokeMethod(find("signOutConfirm"), "clicked");
        settle();
        EXPECT_FALSE(cloud.session());
        EXPECT_EQ(shell().screen(), Screen::signInGate);
        ASSERT_TRUE(test::spinUntil([&] { return app->state().pendingStops() == 0; }));
        TearDown();
    }
}

// A failure that keeps recordings from being read shows in the window's banner until closed;
// "复制诊断信息" puts exactly its detail on the clipboard.
TEST_F(MainWindowTest, BannerShowsTheAnalysisFailureAndCopiesItsDetail)
{
    makeApp();
    app->state().settings().setApiKey(QString());
    AnalysisBannerModel& banner = *dashboard().banner();
    EXPECT_FALSE(banner.hasFailure());

    // Finishing onboarding starts observing, which the model cannot read without a key.
    app->state().settings().setHasCompletedOnboarding(true);
    ASSERT_TRUE(test::spinUntil([&] { return isRecording(); }, 10s));
    ASSERT_TRUE(test::spinUntil([&] { return banner.hasFailure(); }, 10s));
    const APIFailure failure = *app->state().analysis().analysisFailure();
    EXPECT_EQ(banner.failureMessage(), failure.userMessage());
    EXPECT_FALSE(banner.hasToast());  // the same message is not said twice
    settle();
    EXPECT_TRUE(find("analysisFailureBanner")->isVisible());
    EXPECT_TRUE(visibleTextValues().contains(failure.userMessage()));
    keep(QStringLiteral("dashboard_failure_banner"));

    // On the history, insights and tasks pages at the least window size the banner lies above the
    // sub-module tabs, not over them.
    window()->resize(window()->minimumSize());
    for (const auto& [page, tabName, shot] : {std::tuple{Page::history, "tab:taskDispatch", "history_failure_banner"},
                                              std::tuple{Page::tasks, "tasksTabBar", "tasks_failure_banner"},
                                              std::tuple{Page::report, "submodule:1", "insights_failure_banner"}}) {
        SCOPED_TRACE(tabName);
        router().navigate(page);
        settle();
        ASSERT_TRUE(test::spinUntil([&, name = tabName] { return find(name) && find(name)->isVisible(); }));
        EXPECT_TRUE(test::spinUntil([&, name = tabName] {
            QQuickItem* failureBanner = find("analysisFailureBanner");
            QQuickItem* tab = find(name);
            const QRectF bannerRect = failureBanner->mapRectToScene(QRectF(0, 0, failureBanner->width(), failureBanner->height()));
            const QRectF tabRect = tab->mapRectToScene(QRectF(0, 0, tab->width(), tab->height()));
            return !bannerRect.intersects(tabRect);
        }));
        keep(QString::fromLatin1(shot));
    }
    // At that size nothing of the work report's toolbar (the last page above) nor of the insights'
    // header and topic tabs runs past the page's edge: they wrap.
    QQuickItem* detailArea = find("detail");
    ASSERT_TRUE(detailArea);
    const auto expectInside = [&](const char* name) {
        QQuickItem* top = find(name);
        ASSERT_TRUE(top) << name;
        QList<QQuickItem*> inside{top};
        while (!inside.isEmpty()) {
            QQuickItem* item = inside.takeFirst();
            if (!item->isVisible())
                continue;
            EXPECT_LE(item->mapToItem(detailArea, QPointF(item->width(), 0)).x(), detailArea->width())
                << name << ": " << item->metaObject()->className();
            inside += item->childItems();
        }
    };
    expectInside("reportToolbar");
    router().switchInsightsSubmodule(NavigationRouter::InsightsSubmodule::suggestions);
    router().navigate(Page::insights);
    settle();
    ASSERT_TRUE(test::spinUntil([&] { return find("topicTabs") && find("topicTabs")->isVisible(); }));
    expectInside("topicTabs");
    expectInside("insightsHero");

    clipboard->textValue = QStringLiteral("something else");
    banner.copyDiagnostics();
    EXPECT_EQ(clipboard->textValue, failure.detail());
    banner.dismissFailure();
    EXPECT_FALSE(banner.hasFailure());
    EXPECT_FALSE(find("analysisFailureBanner")->isVisible());
}

// "今日" counts and sums only the recordings started on the current local day.
TEST_F(MainWindowTest, PopoverTodayCountsOnlyTodaysRecordings)
{
    makeApp();
    const QDate day(2026, 3, 2);
    const auto local = [](QDate date, int hour, int minute) { return QDateTime(date, QTime(hour, minute)).toUTC(); };
    const auto recording = [&](const QDateTime& start, int minutes) {
        RecordingSession session;
        session.sessionId = start.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        session.startTime = start;
        session.endTime = start.addSecs(minutes * 60);
        return session;
    };
    app->state().sessions().setSessions({recording(local(day, 23, 30), 20), recording(local(day, 10, 0), 5),
                                         recording(local(day.addDays(-1), 9, 0), 90)});

    clock.setNow(local(day, 23, 59));
    app->menuBar().refresh();
    EXPECT_EQ(app->menuBar().sessionCount(), 2);
    EXPECT_EQ(app->menuBar().totalTimeText(), QStringLiteral("25m"));

    // Past midnight the new day has none yet; one started after midnight counts alone.
    clock.setNow(local(day.addDays(1), 0, 20));
    app->menuBar().refresh();
    EXPECT_EQ(app->menuBar().sessionCount(), 0);
    EXPECT_FALSE(app->menuBar().hasSessions());
    QList<RecordingSession> list = app->state().sessions().sessions();
    list.prepend(recording(local(day.addDays(1), 0, 5), 10));
    app->state().sessions().setSessions(list);
    EXPECT_EQ(app->menuBar().sessionCount(), 1);
    EXPECT_EQ(app->menuBar().totalTimeText(), QStringLiteral("10m"));
}

// Tab reaches the wizard's controls and its footer with a visible focus; Return activates the
// focused button; on the dashboard Tab reaches the rows and the record button, and Esc closes the
// account menu.
TEST_F(MainWindowTest, KeyboardReachesAndActivatesTheControls)
{
    makeApp();
    window()->show();
    window()->requestActivate();
    settle();
    OnboardingModel& wizard = *shell().onboarding();
    const auto focusName = [&] { return window()->activeFocusItem() ? window()->activeFocusItem()->objectName() : QString(); };
    const auto tabUntil = [&](const char* name) {
        for (int i = 0; i < 40; ++i) {
            key(Qt::Key_Tab);
            if (focusName() == QLatin1String(name))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(tabUntil("primaryButton"));
    key(Qt::Key_Return);
    EXPECT_EQ(wizard.step(), OnboardingModel::Step::observationScope);
    settle();
    ASSERT_TRUE(tabUntil("coverageSelected"));
    key(Qt::Key_Space);
    EXPECT_TRUE(wizard.coversSelectedApps());
    settle();
    ASSERT_TRUE(tabUntil("app:XTerm"));
    key(Qt::Key_Return);
    EXPECT_TRUE(app->state().observationScope().selectedBundleIDs.contains(QStringLiteral("XTerm")));
    keep(QStringLiteral("wizard_keyboard_focus"));
    ASSERT_TRUE(tabUntil("backButton"));
    key(Qt::Key_Return);
    EXPECT_EQ(wizard.step(), OnboardingModel::Step::welcome);

    app->state().settings().setHasCompletedOnboarding(true);
    settle();
    for (const char* name : {"row:today", "row:tasks", "row:insights", "row:history", "row:connectors", "identityButton", "recordButton"})
        EXPECT_TRUE(tabUntil(name)) << name;
    ASSERT_TRUE(tabUntil("row:insights"));
    key(Qt::Key_Return);
    EXPECT_EQ(router().selectedPage(), Page::insights);
    ASSERT_TRUE(tabUntil("identityButton"));
    key(Qt::Key_Return);
    QObject* menu = findObject("accountMenu");
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->property("opened").toBool() || menu->property("visible").toBool());
    key(Qt::Key_Escape);
    settle();
    EXPECT_FALSE(menu->property("visible").toBool());
}

// Every screen in English and in Chinese, light and dark: in English no Chinese text that has an
// English form (nor any other of these screens' texts), counts in their English singular and
// plural; each screen's image is kept for a person to look at.
TEST_F(MainWindowTest, EveryScreenSpeaksTheLanguageOfTheRun)
{
    struct Run {
        const char* language;
        VeskAppearance appearance;
        const char* name;
    };
    for (const Run& run : {Run{"en", VeskAppearance::lightClassic, "en_light"}, Run{"zh", VeskAppearance::darkLuxury, "zh_dark"},
                           Run{"en", VeskAppearance::darkLuxury, "en_dark"}, Run{"zh", VeskAppearance::lightClassic, "zh_light"}}) {
        SCOPED_TRACE(run.name);
        const bool english = QByteArray(run.language) == "en";
        const QString suffix = QStringLiteral("_") + QString::fromLatin1(run.name);
        qputenv("VESK_LANGUAGE", run.language);
        makeApp();
        app->state().settings().setAppearance(run.appearance);
        app->state().sessions().updateAppUsageFromCounts({{QStringLiteral("Notes"), 4}});
        settle();
        QStringList seen;
        // In English no text of any screen is in Chinese but the language picker's own name of
        // Chinese; in Chinese none is the English form of a text, nor a date in English.
        static const QSet<QString> englishForms = [] {
            QFile table(QStringLiteral(":/vesk/l10n/en/Localizable.json"));
            QSet<QString> forms;
            if (!table.open(QIODevice::ReadOnly))
                return forms;
            const QJsonObject entries = QJsonDocument::fromJson(table.readAll()).object();
            for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
                const QString form = it.value().isString() ? it.value().toString() : it.value().toObject().value(QStringLiteral("other")).toString();
                if (form != it.key() && form.size() >= 3 && !form.contains(QLatin1Char('%')))
                    forms.insert(form);
            }
            return forms;
        }();
        static const QRegularExpression englishDate(
            QStringLiteral("\\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday)\\b"));
        ASSERT_FALSE(englishForms.isEmpty());
        const auto check = [&](const QString& screen) {
            settle();
            keep(screen + suffix);
            for (const QString& text : visibleTextValues()) {
                seen.append(text);
                if (english && hasHan(text)) {
                    EXPECT_EQ(text, QStringLiteral("中文"))
                        << screen.toStdString() << ": " << text.toStdString();
                }
                // (The language picker's "English" and the test's application "Notes" are names.)
                if (!english && text != QStringLiteral("English") && text != QStringLiteral("Notes")) {
                    EXPECT_FALSE(englishForms.contains(text)) << screen.toStdString() << ": " << text.toStdString();
                    EXPECT_FALSE(englishDate.match(text).hasMatch()) << screen.toStdString() << ": " << text.toStdString();
                }
            }
        };

        OnboardingModel& wizard = *shell().onboarding();
        const char* steps[] = {"wizard_1_welcome", "wizard_2_scope", "wizard_3_permissions", "wizard_4_tools", "wizard_5_context"};
        for (const char* step : steps) {
            if (wizard.step() == OnboardingModel::Step::observationScope) {
                wizard.chooseCoverage(true);
                wizard.toggleApp(QStringLiteral("XTerm"));
            }
            check(QString::fromLatin1(step));
            if (wizard.step() != OnboardingModel::Step::context)
                wizard.primaryAction();
        }
        if (english) {
            EXPECT_TRUE(seen.contains(QStringLiteral("2 apps selected"))) << seen.join(u'|').toStdString();
            EXPECT_TRUE(seen.contains(QStringLiteral("5 / 5")));
        }
        // Without a name of the user's, the account panel shows the fixed one.
        if (!english)
            wizard.setInputDisplayName(QStringLiteral("Pemi"));
        wizard.primaryAction();
        ASSERT_EQ(shell().screen(), Screen::dashboard);
        for (const auto& [page, name] : {std::pair{Page::today, "page_today"}, std::pair{Page::tasks, "page_tasks"},
                                         std::pair{Page::insights, "page_insights"}, std::pair{Page::report, "page_report"},
                                         std::pair{Page::history, "page_history"}, std::pair{Page::connectors, "page_connectors"},
                                         std::pair{Page::workspace, "page_workspace"}, std::pair{Page::settings, "page_settings"},
                                         std::pair{Page::routines, "page_routines"}}) {
            router().navigate(page);
            check(QString::fromLatin1(name));
            // The Today page asks for the day's goal, which its starter card takes.
            if (page == Page::today) {
                const QStringList texts = visibleTextValues();
                const QString invitation = english ? QStringLiteral("today's goal") : QString::fromUtf8("今天的目标");
                EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& text) { return text.contains(invitation); }))
                    << texts.join(u'|').toStdString();
            }
        }
        router().navigate(Page::today);
        app->state().settings().setApiKey(QString());
        app->state().startRecording(false);
        ASSERT_TRUE(test::spinUntil([&] { return isRecording() && dashboard().banner()->hasFailure(); }, 10s));
        check(QStringLiteral("dashboard_recording_failure"));
        auto* identity = find("identityButton");
        ASSERT_TRUE(identity);
        QMetaObject::invokeMethod(identity, "clicked");
        check(QStringLiteral("dashboard_account_menu"));
        TearDown();

        qputenv("VESK_LANGUAGE", run.language);
        makeApp(accountServiceUrl());
        app->state().settings().setAppearance(run.appearance);
        check(QStringLiteral("sign_in_gate"));
        TearDown();
    }
}

} // namespace
} // namespace vesk
