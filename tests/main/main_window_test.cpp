// The main window as main() builds it, over the fake desktop: the root screen (gate, wizard,
// dashboard), the sidebar and its destinations, the pages made and let go as they come and leave,
// the window's size, and the keyboard (rendered offscreen).

#include "main_window_fixture.h"
#include "core/timeline/timeline_store.h"
#include "ui/kit/notice_room_hold.h"
#include "ui/plan/plan_home_model.h"

#include <QMouseEvent>

#include <functional>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Page = NavigationRouter::Page;
using Screen = ShellModel::Screen;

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
    // The timers as they are now: a timer that fires may start others (which join the dispatcher's
    // children while they are walked) or end some.
    QList<QPointer<QObject>> timers;
    for (QObject* timer : dispatcher->children()) {
        if (timer->inherits("QSingleShotTimer"))
            timers.append(timer);
    }
    for (const QPointer<QObject>& timer : std::as_const(timers)) {
        if (!timer)
            continue;
        for (const QAbstractEventDispatcher::TimerInfo& info : dispatcher->registeredTimers(timer)) {
            if (info.interval > span.count() || !timer)
                continue;
            QTimerEvent event(info.timerId);
            QCoreApplication::sendEvent(timer, &event);
        }
    }
    QCoreApplication::processEvents();
}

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

        test::QmlWarnings warnings;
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

// The plan's archive (the past days and the calendar events that began on them) is held only while
// a page that shows it is up, or until the start's imports end: a page that comes back shows the
// same, read again.
TEST_F(MainWindowTest, ThePlanArchiveGoesWithThePagesThatShowItAndComesBackWithThem)
{
    makeApp();
    app->state().settings().setHasCompletedOnboarding(true);
    settle();
    stopTheStartsRecording();
    TimelineStore& timeline = app->state().timeline();
    // Last evening's meeting runs past midnight into today: only the archive holds it.
    TimelineItem late;
    late.id = QStringLiteral("dingtalk-late");
    late.title = QStringLiteral("跨夜评审会");
    late.source = TimelineItemSource::calendar;
    late.scheduledDate = QDateTime(clock.now().toLocalTime().date().addDays(-1), QTime(23, 30));
    late.estimatedMinutes = 120;
    late.timeIsUserSpecified = true;
    late.createdAt = clock.now();
    timeline.backfillDingTalkHistory({late});
    timeline.flushWrites();

    // The next start reads the archive ahead and ends its imports on the today page: it goes.
    test::endApplication(app, &app->state(), clock);
    relaunching = true;
    makeApp();
    stopTheStartsRecording();
    app->state().waitForBackgroundImports();
    ASSERT_EQ(router().selectedPage(), Page::today);
    ASSERT_TRUE(test::spinUntil([&] { return !app->state().timeline().isArchiveRead(); }));

    CalendarPaneModel& calendar = *app->planPage().calendar();
    const auto shown = [&] {
        bool listed = false;
        for (const QVariant& row : calendar.dayRows())
            listed = listed || row.toMap().value(QStringLiteral("id")).toString() == late.id;
        return listed && visibleTextValues().contains(late.title);
    };
    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        router().navigate(Page::calendar);
        settle();
        if (visit == 0) {
            calendar.setMode(QStringLiteral("day"));
            calendar.goToday();
        } else {
            // The day is built anew (the next day, then back), from the archive read again.
            calendar.shift(1);
            calendar.shift(-1);
        }
        EXPECT_TRUE(test::spinUntil([&] {
            settle();
            return shown();
        }));
        passTimersBy(1s); // the page stays: so does what it shows
        EXPECT_TRUE(app->state().timeline().isArchiveRead());
        EXPECT_TRUE(shown());

        router().navigate(Page::history);
        settle();
        passTimersBy(1s);
        EXPECT_FALSE(app->state().timeline().isArchiveRead());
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
    for (const Case& c : {Case{Page::today, 0, 0}, Case{Page::tasks, 0, 0}, Case{Page::history, 0, 480},
                          Case{Page::settings, 0, 0}, Case{Page::connectors, 0, 0}, Case{Page::insights, 0, 0}}) {
        router().navigate(c.destination);
        settle();
        EXPECT_EQ(main->minimumSize(), QSize(680, 520));
        EXPECT_EQ(main->size(), QSize(680, 520));
        // The page itself is laid out no narrower than its frame; the detail area scrolls to it.
        QQuickItem* scroller = find("pageScroller");
        ASSERT_TRUE(scroller);
        EXPECT_GE(scroller->property("contentWidth").toReal(), c.leastDetailWidth);
        // Its bars are there only where the page scrolls: one shown with nothing to scroll draws
        // nothing, yet takes the presses along the page's edge (a row's button there lost its lower half).
        for (QQuickItem* bar : scroller->childItems()) {
            if (bar->inherits("QQuickScrollBar") && bar->isVisible()) {
                EXPECT_LT(bar->property("size").toReal(), 1.0) << "a bar with nothing to scroll, page " << int(c.destination);
            }
        }
        // The task dispatch history (here its empty state) reflows instead: nothing to scroll sideways.
        if (c.destination == Page::history) {
            EXPECT_LE(scroller->property("contentWidth").toReal(), scroller->width() + 0.5);
        }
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
    stopTheStartsRecording();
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

// A key the keyring refused is said under the settings page, where the line belongs, the first time
// it shows: the saved key takes the missing-key banner away in the same frame, so the page is
// resized while its layout first takes the line in.
TEST_F(MainWindowTest, AKeyTheKeyringRefusedIsSaidUnderTheSettingsPageTheFirstTime)
{
    class NoKeyring final : public SecretStore {
    public:
        SecretLookup read(const QString&, const QString&) override { return {}; }
        bool write(const QString&, const QString&, const QByteArray&, QString* error) override
        {
            if (error)
                *error = QStringLiteral("no keyring service");
            return false;
        }
        bool remove(const QString&, const QString&, QString*) override { return true; }
    };
    secretStore = std::make_unique<NoKeyring>();
    makeApp();
    app->state().settings().setHasCompletedOnboarding(true);
    router().setSelectedSettingsTab(NavigationRouter::SettingsTab::permissions);
    router().navigate(Page::settings);
    settle();
    SettingsViewModel* settings = dashboard().settingsPage();
    ASSERT_TRUE(settings);
    QQuickItem* banner = find("analysisBanner");
    ASSERT_TRUE(banner);
    const qreal bannerBefore = banner->implicitHeight();

    settings->setEditingAPIKey(QStringLiteral("sk-kept-in-memory"));
    settings->saveAPIKey();
    settle();
    EXPECT_LT(banner->implicitHeight(), bannerBefore) << "the banner no longer asks for a key";
    QQuickItem* line = find("settingsSaveError");
    QQuickItem* page = find("settingsPage");
    QQuickItem* bar = find("settingsBottomBar");
    ASSERT_TRUE(line && page && bar);
    ASSERT_TRUE(line->isVisible());
    const QRectF placed = line->mapRectToItem(page->parentItem(), QRectF(0, 0, line->width(), line->height()));
    EXPECT_GE(placed.top(), page->y() + page->height() - 0.5) << placed.top() << " over a page ending at " << page->y() + page->height();
    EXPECT_LE(placed.bottom(), bar->y() + 0.5);
    EXPECT_GE(placed.left(), 28 - 0.5);
    EXPECT_LE(placed.right(), page->width() - 28 + 0.5);
}

// The banner above every page draws what comes while it is empty, wherever the pointer is, in
// either language: with no pointer in the window at once; under a pointer resting on the settings
// page a toast that comes by itself (a batch analysed) keeps "测试连接" where it is for a moment, and
// shows once the hold's bound has passed or at the next key; a failure (a recording start refused)
// shows at once.
TEST_F(MainWindowTest, TheBannerDrawsWhatComesWhileItIsEmptyWithinAMomentWhereverThePointerIs)
{
    for (const char* language : {"zh", "en"}) {
        for (const bool resting : {false, true}) {
            SCOPED_TRACE(language);
            SCOPED_TRACE(resting ? "the pointer rests on the page" : "no pointer in the window");
            qputenv("VESK_LANGUAGE", language);
            makeApp();
            app->state().settings().setHasCompletedOnboarding(true);
            router().setSelectedSettingsTab(NavigationRouter::SettingsTab::permissions);
            router().navigate(Page::settings);
            settle();
            SettingsViewModel* settings = dashboard().settingsPage();
            ASSERT_TRUE(settings);
            // A usable key: the banner above the page is empty.
            settings->setEditingAPIKey(QStringLiteral("sk-live-0042"));
            settings->saveAPIKey();
            settle();
            QQuickItem* banner = find("analysisBanner");
            QQuickItem* button = find("probeButton");
            ASSERT_TRUE(banner && button);
            QQuickItem* place = banner->parentItem()->parentItem();
            ASSERT_TRUE(test::spinUntil([&] { return place->height() < 0.5; })) << "the banner is not empty";
            const auto buttonAt = [&] { return button->mapRectToScene(QRectF(0, 0, button->width(), button->height())); };
            if (resting) {
                const QPointF rest = buttonAt().center();
                QMouseEvent move(QEvent::MouseMove, rest, window()->mapToGlobal(rest), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(window(), &move);
                settle();
            }
            // Whether the toast is drawn whole within the banner's room, saying `text`.
            const auto toastDrawn = [&](const QString& text) {
                QQuickItem* toast = find("analysisToast");
                QQuickItem* words = find("analysisToastText");
                if (!toast || !words || !toast->isVisible() || words->property("text").toString() != text)
                    return false;
                const QRectF room = place->mapRectToScene(QRectF(0, 0, place->width(), place->height()));
                return room.adjusted(-0.5, -0.5, 0.5, 0.5).contains(toast->mapRectToScene(QRectF(0, 0, toast->width(), toast->height())));
            };
            const auto empty = [&] {
                dashboard().banner()->dismissToast();
                settle();
                clock.advance(NoticeRoomHold::longestHold);
                settle();
                ASSERT_LT(place->height(), 0.5);
            };

            const QString done = AnalysisManager::shownText(QStringLiteral("3 段录制分析完成"));
            const struct {
                const char* what;
                std::function<void()> end;
            } ends[] = {
                {"the bound passes", [&] { clock.advance(NoticeRoomHold::longestHold); }},
                {"a key comes", [&] { key(Qt::Key_Shift); }},
            };
            for (const auto& end : ends) {
                SCOPED_TRACE(end.what);
                const QRectF before = buttonAt();
                app->state().analysis().setAnalysisToast(done);
                settle();
                if (resting) {
                    EXPECT_EQ(buttonAt(), before) << "the page moved under the pointer";
                    end.end();
                    settle();
                }
                EXPECT_TRUE(toastDrawn(done)) << "the toast never showed";
                EXPECT_NE(buttonAt().top(), before.top()) << "the page never made room for the toast";
                empty();
            }

            // Screenshots asked for, and the screen cannot be read (the recording that started with
            // the window stopped).
            if (isRecording()) {
                app->state().stopRecording(false);
                ASSERT_TRUE(test::spinUntil([&] { return app->state().pendingStops() == 0; }));
            }
            empty();
            grabber->availability = Availability::no(QStringLiteral("no screen"));
            ObservationScope scope = app->state().observationScope();
            scope.captureMode = ObservationScope::CaptureMode::includeScreenshots;
            app->state().setObservationScope(scope);
            app->state().startRecording(false);
            ASSERT_TRUE(test::spinUntil([&] { return !app->state().isStartingRecording(); }));
            settle();
            EXPECT_FALSE(isRecording());
            EXPECT_TRUE(toastDrawn(L10n::string(AppState::noScreenRecordingToast))) << "the refusal waited for the pointer";
            TearDown();
        }
    }
}

} // namespace
} // namespace vesk
