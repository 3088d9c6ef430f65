// The application built as main() builds it, over the fake desktop: the main window's scene (size,
// locale, the start-up task on every showing, the rebuild on an appearance change), the status
// item's popover (its language, closing on a choice) and what ties it to the state (the automatic
// start after onboarding or a granted screen capture, the stop on a termination signal).

#include "app/vesk_app_delegate.h"
#include "core/analysis/analysis_manager.h"
#include "core/base/background.h"
#include "core/base/notification_center.h"
#include "core/capture/permission_manager.h"
#include "core/capture/recording_manager.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_language.h"
#include "core/episodes/knowledge_base_store.h"
#include "core/episodes/task_episode_loop.h"
#include "core/insights/insight_manager.h"
#include "core/sessions/observation_scope.h"
#include "core/sessions/session_store.h"
#include "core/startup/notification_routing.h"
#include "core/theme/vesk_palette.h"
#include "main/plan_dispatch_services.h"
#include "main/vesk_app.h"
#include "platform/linux/linux_login_item.h"
#include "support/analysis_test_support.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"
#include "ui/onboarding/onboarding_model.h"
#include "ui/plan/plan_dispatch_model.h"
#include "ui/plan/plan_home_model.h"
#include "ui/shell/shell_model.h"

#include <QAccessible>
#include <QDir>
#include <QKeyEvent>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QThreadPool>

namespace vesk {
namespace {

using namespace std::chrono_literals;

class VeskAppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    // `withTools`: the agent tools are looked for in a folder of the test's, whose applications
    // folder the workspace follows as the desktop does.
    void makeApp(bool withTools = false)
    {
        test::isolateApplication(home.path());
        test::FakePlatform fakes;
        grabber = fakes.screenGrabber;
        loginItem = fakes.loginItem;
        notifications = fakes.notifications;
        VeskApp::Options options;
        if (withTools) {
            AgentDiscoveryService::Environment tools;
            tools.homeFolder = toolsHome.filePath("home");
            tools.configFolder = toolsHome.filePath("home/.config");
            tools.userApplicationFolder = toolsHome.filePath("apps");
            tools.procFolder = toolsHome.filePath("proc");
            QDir().mkpath(tools.userApplicationFolder);
            fakes.workspace->setApplicationFolders({tools.userApplicationFolder});
            options.state.agentToolEnvironment = tools;
        }
        options.state.platform = std::move(fakes.services);
        options.state.clock = &clock;
        options.becomePrimary = false;
        app = std::make_unique<VeskApp>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();
    }

    void TearDown() override
    {
        test::endApplication(app, app ? &app->state() : nullptr, clock);
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
        qunsetenv("VESK_LANGUAGE");
    }

    bool isRecording() const { return app->state().recording().isRecording(); }

    // Records once, stores an analysis of `frames` with one suggestion card, and quits: the data a
    // next start reads. The recording's id.
    QString storeAnalysedRecording(const QList<FrameAnalysis>& frames, const PendingAction& card)
    {
        AppState& state = app->state();
        state.settings().setAutoAnalyze(false);
        state.startRecording(false);
        EXPECT_TRUE(test::spinUntil([&] { return !state.isStartingRecording(); }, 10s));
        if (!state.recording().currentSession())
            return {};
        const QString id = state.recording().currentSession()->sessionId;
        state.stopRecording(false);
        EXPECT_TRUE(test::spinUntil([&] { return state.pendingStops() == 0; }));
        SessionAnalysis analysis;
        analysis.sessionId = id;
        analysis.frameAnalyses = frames;
        analysis.totalFrames = int(frames.size());
        analysis.analyzedAt = test::secondsAfterEpoch(60);
        analysis.aiCompleted = true;
        analysis.pendingActions = QList<PendingAction>{card};
        EXPECT_TRUE(state.sessions().saveAnalysis(analysis));
        test::endApplication(app, &app->state(), clock);
        return id;
    }

    // The popover, shown anew.
    QQuickView* showPopover()
    {
        app->popover().show(QRect());
        QQuickView* view = app->popover().window();
        EXPECT_TRUE(view && view->rootObject());
        return view;
    }
    // Every text item of the shown popover by its text; hidden blocks included, since their texts
    // are bound all the same.
    QList<QQuickItem*> popoverTextItems() const
    {
        QList<QQuickItem*> texts;
        const QQuickView* view = app->popover().window();
        if (!view || !view->rootObject())
            return texts;
        // Down the item tree: a repeater's texts are items of the popover, not children of it.
        QList<QQuickItem*> pending = view->rootObject()->childItems();
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (item->inherits("QQuickText"))
                texts.append(item);
            pending += item->childItems();
        }
        return texts;
    }
    QStringList popoverTexts() const
    {
        QStringList texts;
        for (const QQuickItem* item : popoverTextItems())
            texts.append(item->property("text").toString());
        return texts;
    }

    test::TempDir home;
    test::TempDir toolsHome;
    ManualClock clock{test::secondsAfterEpoch(0)};
    test::FakeScreenGrabber* grabber = nullptr;
    test::FakeLoginItem* loginItem = nullptr;
    test::FakeLocalNotifications* notifications = nullptr;
    std::unique_ptr<VeskApp> app;
};

TEST_F(VeskAppTest, MainWindowSceneFollowsTheLanguageOfTheRun)
{
    struct Case {
        const char* language;
        const char* locale;
    };
    for (const Case& c : {Case{"en", "en_US"}, Case{"zh", "zh_CN"}}) {
        SCOPED_TRACE(c.language);
        qputenv("VESK_LANGUAGE", c.language);
        makeApp();
        ASSERT_TRUE(app->isLoaded());
        QQuickWindow* window = app->mainWindow();
        EXPECT_EQ(window->size(), QSize(800, 600));
        EXPECT_EQ(window->minimumSize(), QSize(680, 520));
        EXPECT_EQ(window->property("locale").toLocale().name(), QString::fromLatin1(c.locale));
        TearDown();
    }
}

bool hasChinese(const QString& text)
{
    static const QRegularExpression han(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{F900}-\\x{FAFF}\\x{FF00}-\\x{FFEF}]"));
    return text.contains(han);
}

// The popover in each language, idle with one and two recordings stored and while recording: every
// text in the language of the run (the name "Vesk" and the total-time figure aside), with counts
// in their English singular and plural. The notification buttons, registered as the state is
// built, are in that language too.
TEST_F(VeskAppTest, PopoverAndNotificationsSpeakTheLanguageOfTheRun)
{
    struct Case {
        const char* language;
        QStringList idleTexts;  // expected among the texts with one recording stored
        QString twoRecordings;
        QString stopTitle;
        QString retryButton;
    };
    const Case cases[] = {
        {"en",
         {QStringLiteral("Today"), QStringLiteral("1 recording"), QStringLiteral("Open Vesk"), QStringLiteral("View Report"),
          QStringLiteral("Settings…"), QStringLiteral("Quit Vesk")},
         QStringLiteral("2 recordings"), QStringLiteral("Stop Recording"), QStringLiteral("Retry")},
        {"zh",
         {QStringLiteral("今日"), QStringLiteral("1 次录制"), QStringLiteral("打开 Vesk"), QStringLiteral("查看报告"),
          QStringLiteral("设置..."), QStringLiteral("退出 Vesk")},
         QStringLiteral("2 次录制"), QStringLiteral("停止录制"), QStringLiteral("重试")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        const bool english = QByteArray(c.language) == "en";
        qputenv("VESK_LANGUAGE", c.language);
        makeApp();
        const QList<NotificationAction> buttons = notifications->categories.value(NotificationCategoryID::execResult);
        ASSERT_FALSE(buttons.isEmpty());
        EXPECT_EQ(buttons.first().title, c.retryButton);
        // In English nothing Chinese; in Chinese no Latin words besides the name, the figures
        // that have no Chinese form and the names a failure gives (API Key, HTTP).
        const auto expectOneLanguage = [&] {
            for (const QQuickItem* item : popoverTextItems()) {
                const QString text = item->property("text").toString();
                if (english) {
                    EXPECT_FALSE(hasChinese(text)) << text.toStdString();
                } else if (item->objectName() != QLatin1String("totalTime")
                           && item->objectName() != QLatin1String("analysisFailureText")) {
                    EXPECT_FALSE(QString(text).remove(QStringLiteral("Vesk")).contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
                        << text.toStdString();
                }
            }
        };
        RecordingSession session;
        session.sessionId = QStringLiteral("2026-03-02_09-00-00");
        session.startTime = clock.now();
        session.endTime = clock.now().addSecs(600);
        app->state().sessions().setSessions({session});
        showPopover();
        const QStringList idle = popoverTexts();
        for (const QString& expected : c.idleTexts)
            EXPECT_TRUE(idle.contains(expected)) << expected.toStdString() << " in " << idle.join(u'|').toStdString();
        expectOneLanguage();

        RecordingSession second = session;
        second.sessionId = QStringLiteral("2026-03-02_10-00-00");
        app->state().sessions().setSessions({session, second});
        EXPECT_TRUE(popoverTexts().contains(c.twoRecordings)) << popoverTexts().join(u'|').toStdString();

        app->state().startRecording(false);
        ASSERT_TRUE(test::spinUntil([&] { return isRecording(); }, 10s));
        EXPECT_TRUE(popoverTexts().contains(c.stopTitle)) << popoverTexts().join(u'|').toStdString();
        expectOneLanguage();
        app->popover().close();
        TearDown();
    }
}

// Choosing an item closes the popover, as a menu closes on a choice.
TEST_F(VeskAppTest, ChoosingAPopoverItemClosesIt)
{
    qputenv("VESK_LANGUAGE", "zh");
    makeApp();
    QQuickView* view = showPopover();
    ASSERT_TRUE(test::spinUntil([&] { return view->isExposed(); }));
    QQuickItem* settings = nullptr;
    for (QQuickItem* item : popoverTextItems())
        if (item->property("text").toString() == QStringLiteral("设置..."))
            settings = item;
    ASSERT_NE(settings, nullptr);
    // A click on the row, as the window system delivers it.
    const QPointF at = settings->mapToScene(QPointF(settings->width() / 2, settings->height() / 2));
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, at, view->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
        QCoreApplication::sendEvent(view, &click);
    }
    EXPECT_FALSE(app->popover().isShown());
    EXPECT_EQ(app->router().selectedPage(), NavigationRouter::Page::settings);

    // The same for the model's actions, whatever view calls them.
    for (auto action : {&MenuBarModel::openVesk, &MenuBarModel::openReport, &MenuBarModel::primaryAction}) {
        showPopover();
        ASSERT_TRUE(app->popover().isShown());
        (app->menuBar().*action)();
        EXPECT_FALSE(app->popover().isShown());
    }
}

// The popover opens with the focus on its primary control; Tab walks its controls, each read out
// by name, Return chooses one, and Escape closes it.
TEST_F(VeskAppTest, ThePopoverIsWorkedByTheKeyboard)
{
    for (const char* language : {"zh", "en"}) {
        SCOPED_TRACE(language);
        qputenv("VESK_LANGUAGE", language);
        makeApp();
        QQuickView* view = showPopover();
        ASSERT_TRUE(test::spinUntil([&] { return view->isExposed(); }));
        const auto focused = [&]() -> QQuickItem* { return view->activeFocusItem(); };
        const auto key = [&](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QKeyEvent press(QEvent::KeyPress, code, modifiers);
            QKeyEvent release(QEvent::KeyRelease, code, modifiers);
            QCoreApplication::sendEvent(view, &press);
            QCoreApplication::sendEvent(view, &release);
        };
        ASSERT_TRUE(focused());
        EXPECT_EQ(focused()->objectName(), QStringLiteral("primaryControl"));
        QStringList order;
        for (int i = 0; i < 5; ++i) {
            QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(focused());
            ASSERT_TRUE(readable);
            EXPECT_EQ(readable->role(), QAccessible::Button) << focused()->objectName().toStdString();
            EXPECT_FALSE(readable->text(QAccessible::Name).isEmpty()) << focused()->objectName().toStdString();
            order.append(focused()->objectName());
            key(Qt::Key_Tab);
        }
        EXPECT_EQ(order, (QStringList{QStringLiteral("primaryControl"), QStringLiteral("openVesk"), QStringLiteral("openReport"),
                                      QStringLiteral("openSettings"), QStringLiteral("quitButton")}));
        // Round to the start, and back from it to the end.
        EXPECT_EQ(focused()->objectName(), QStringLiteral("primaryControl"));
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focused()->objectName(), QStringLiteral("quitButton"));
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(focused()->objectName(), QStringLiteral("openSettings"));
        // The focus outline on the chosen row, for a person to look at.
        if (const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR"); !folder.isEmpty())
            view->grabWindow().save(QDir(folder).filePath(QStringLiteral("popover_keyboard_%1.png").arg(QLatin1String(language))));
        key(Qt::Key_Return);
        EXPECT_FALSE(app->popover().isShown());
        EXPECT_EQ(app->router().selectedPage(), NavigationRouter::Page::settings);

        view = showPopover();
        ASSERT_TRUE(app->popover().isShown());
        key(Qt::Key_Escape);
        EXPECT_FALSE(app->popover().isShown());
        TearDown();
    }
}

// The window system may focus the main window after the popover opened (the window coming up
// behind it): the keys typed while the popover is open are still the popover's, as an open menu's.
TEST_F(VeskAppTest, KeysTypedWhileThePopoverIsOpenReachItWhicheverWindowHasTheFocus)
{
    qputenv("VESK_LANGUAGE", "en");
    makeApp();
    QQuickWindow* main = app->mainWindow();
    main->show();
    QQuickView* view = showPopover();
    ASSERT_TRUE(test::spinUntil([&] { return view->isExposed() && main->isExposed(); }));
    ASSERT_TRUE(view->activeFocusItem());
    EXPECT_EQ(view->activeFocusItem()->objectName(), QStringLiteral("primaryControl"));
    // Delivered as the window system delivers keys to its focus window, the main one.
    const auto key = [&](int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
        QCoreApplication::sendEvent(main, &press);
        QCoreApplication::sendEvent(main, &release);
    };
    key(Qt::Key_Tab);
    ASSERT_TRUE(view->activeFocusItem());
    EXPECT_EQ(view->activeFocusItem()->objectName(), QStringLiteral("openVesk"));
    key(Qt::Key_Escape);
    EXPECT_FALSE(app->popover().isShown());

    // Once it is closed, the main window has its keys again.
    struct KeyCounter : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            presses += event->type() == QEvent::KeyPress;
            return false;
        }
    } counter;
    main->installEventFilter(&counter);
    key(Qt::Key_Tab);
    main->removeEventFilter(&counter);
    EXPECT_EQ(counter.presses, 1);
}

// A recording that no model can read (here: no key at all) says why in the popover, the one place
// the user sees while recording, until a key is entered.
TEST_F(VeskAppTest, PopoverShowsWhyRecordingsAreNotAnalysedUntilAKeyIsEntered)
{
    qputenv("VESK_LANGUAGE", "zh");
    makeApp();
    app->state().settings().setApiKey(QString());
    showPopover();
    const auto failureRow = [&]() -> QQuickItem* {
        return app->popover().window()->rootObject()->findChild<QQuickItem*>(QStringLiteral("analysisFailure"));
    };
    ASSERT_NE(failureRow(), nullptr);
    EXPECT_FALSE(failureRow()->isVisible());

    app->state().startRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return isRecording(); }, 10s));
    ASSERT_TRUE(test::spinUntil([&] { return !app->menuBar().analysisFailureText().isEmpty(); }, 10s));
    ASSERT_TRUE(app->state().analysis().analysisFailure());
    EXPECT_EQ(app->menuBar().analysisFailureText(), app->state().analysis().analysisFailure()->userMessage());
    EXPECT_TRUE(failureRow()->isVisible());
    EXPECT_TRUE(popoverTexts().contains(app->menuBar().analysisFailureText()));

    app->state().settings().setApiKey(QStringLiteral("sk-entered"));
    EXPECT_TRUE(app->menuBar().analysisFailureText().isEmpty());
    EXPECT_FALSE(failureRow()->isVisible());
    app->popover().close();
}

TEST_F(VeskAppTest, AnalysisAsksTheRouterForADetailTab)
{
    makeApp();
    ASSERT_TRUE(app->state().analysis().onRequestTabSwitch);
    app->state().analysis().onRequestTabSwitch(AnalysisManager::DetailTab::playback);
    EXPECT_EQ(app->router().selectedDetailTab(), NavigationRouter::DetailTab::playback);
    app->state().analysis().onRequestTabSwitch(AnalysisManager::DetailTab::tasks);
    EXPECT_EQ(app->router().selectedDetailTab(), NavigationRouter::DetailTab::tasks);
}

TEST_F(VeskAppTest, StartupTaskRunsEachTimeTheWindowIsShown)
{
    makeApp();
    ASSERT_TRUE(app->isLoaded());
    EXPECT_EQ(app->startupTaskRuns(), 1);
    ASSERT_TRUE(test::spinUntil([&] { return app->state().isReadyForWebLogin(); }));
    app->mainWindow()->hide();
    app->mainWindow()->show();
    EXPECT_EQ(app->startupTaskRuns(), 2);
    // The delegate tags the shown main window, and the coordinator finds it by that name.
    EXPECT_TRUE(test::spinUntil([&] {
        return app->mainWindow()->objectName() == VeskWindowCoordinator::mainWindowIdentifier;
    }));
    EXPECT_EQ(VeskWindowCoordinator::primaryWindow(), app->mainWindow());
}

// What is stored reaches the task memory at the next start, once the main window has drawn: the
// import no longer starts while the state is built, but it must still start.
TEST_F(VeskAppTest, StoredHistoryReachesTheTaskMemoryAfterTheWindowHasDrawn)
{
    makeApp();
    PendingAction card;
    card.id = QStringLiteral("card-1");
    card.title = QStringLiteral("给王敏回邮件");
    ASSERT_FALSE(storeAnalysedRecording({test::frameAnalysisAt(0, 1)}, card).isEmpty());

    makeApp();
    ASSERT_TRUE(app->mainWindow() && app->mainWindow()->isVisible());
    EXPECT_TRUE(test::spinUntil([&] { return app->state().taskEpisodes().episode(card.id).has_value(); }, 10s));
}

// A hand-off of a plan item and its continuation carry the user's reference notes: the plan's
// dispatch reads the knowledge base.
TEST_F(VeskAppTest, ThePlanDispatchReadsTheReferenceNotes)
{
    test::isolateApplication(home.path());
    const QString notes = QDir(VeskConfig::appDataDirectory()).filePath(KnowledgeBaseStore::folderName);
    ASSERT_TRUE(QDir().mkpath(notes));
    QFile note(QDir(notes).filePath(QStringLiteral("预算.md")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write(QStringLiteral("季度预算的审批人是财务部的周敏。").toUtf8());
    note.close();
    makeApp();
    KnowledgeBaseStore& knowledge = app->state().knowledgeBase();
    ASSERT_TRUE(test::spinUntil([&] { return knowledge.lastRefreshAt().has_value(); }, 10s));

    const PlanDispatchModel::Services services = planDispatchServices(app->state());
    ASSERT_TRUE(services.knowledge);
    const std::optional<QString> found = services.knowledge(QStringLiteral("季度预算 审批"), 1200);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->contains(QStringLiteral("财务部的周敏"))) << found->toStdString();
}

// Today's insight cards and the newest recording's analysis are read once the main window has
// drawn, the cards first: on a day without recordings they clear the work metrics, which the newest
// recording's analysis then shows.
TEST_F(VeskAppTest, TheNewestRecordingShowsItsMetricsAfterTheWindowHasDrawn)
{
    makeApp();
    PendingAction card;
    card.id = QStringLiteral("card-metrics");
    card.title = QStringLiteral("整理周报");
    const QString id = storeAnalysedRecording({test::frameAnalysisAt(0, 1), test::frameAnalysisAt(1, 3)}, card);
    ASSERT_FALSE(id.isEmpty());

    clock.advance(std::chrono::hours(48));
    makeApp();
    ASSERT_TRUE(app->mainWindow() && app->mainWindow()->isVisible());
    // The history import starts right after the first-frame reads: once it has run, so have they.
    ASSERT_TRUE(test::spinUntil([&] { return app->state().taskEpisodes().episode(card.id).has_value(); }, 10s));
    EXPECT_TRUE(test::spinUntil([&] { return app->state().insights().workMetrics().has_value(); }, 10s));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(app->state().insights().workMetrics().has_value());
    EXPECT_EQ(app->state().sessions().selectedSessionId(), id);
}

// Onboarding done while the screen cannot be read: with screenshots chosen the automatic start
// waits for the permission, and runs when it arrives. The test waits for a probe made after the
// denial to answer, not for a turn of the event loop: a start takes two probes, so a look right
// after the first would miss a recording on its way.
TEST_F(VeskAppTest, OnboardingThenAGrantedScreenCaptureStartTheAutomaticRecording)
{
    makeApp();
    SettingsStore& settings = app->state().settings();
    PermissionManager& permissions = app->state().permissions();
    ASSERT_TRUE(settings.autoStartRecording());
    ASSERT_TRUE(settings.launchAtLogin());
    ObservationScope scope = app->state().observationScope();
    scope.captureMode = ObservationScope::CaptureMode::includeScreenshots;
    app->state().setObservationScope(scope);
    // The probe made at start-up has answered while the screen could be read; from now on it cannot.
    ASSERT_TRUE(test::spinUntil([&] { return permissions.screenRecordingGranted(); }));
    grabber->availability = Availability::no(QStringLiteral("denied"));

    // Onboarding done without the permission: the login item follows the setting, no recording.
    settings.setHasCompletedOnboarding(true);
    EXPECT_TRUE(test::spinUntil([&] { return loginItem->state == LoginItem::Status::enabled; }));
    // Every probe from now on reads the denial, so the automatic start's claim is refused.
    ASSERT_TRUE(test::spinUntil([&] { return !permissions.screenRecordingGranted(); }, 10s));
    EXPECT_FALSE(app->state().isStartingRecording());
    EXPECT_FALSE(isRecording());

    // The permission arrives: the automatic start runs now.
    grabber->availability = Availability::yes();
    startDetached(permissions.refreshScreenRecording(), QStringLiteral("test"));
    EXPECT_TRUE(test::spinUntil([&] { return isRecording(); }, 10s));
}

// Text only, the scope of a first start, needs no picture of the screen: onboarding done while
// the screen cannot be read starts the automatic recording all the same.
TEST_F(VeskAppTest, OnboardingStartsATextOnlyRecordingWithoutTheScreen)
{
    makeApp();
    ASSERT_EQ(app->state().observationScope().captureMode, ObservationScope::CaptureMode::textOnly);
    grabber->availability = Availability::no(QStringLiteral("denied"));
    app->state().settings().setHasCompletedOnboarding(true);
    EXPECT_TRUE(test::spinUntil([&] { return isRecording(); }, 10s));
    EXPECT_FALSE(app->state().permissions().screenRecordingGranted());
}

TEST_F(VeskAppTest, TerminationNoticeStopsTheRecording)
{
    makeApp();
    app->state().startRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return isRecording(); }, 10s));
    NotificationCenter::defaultCenter().post(notification_names::veskShouldTerminate);
    EXPECT_FALSE(isRecording());
    EXPECT_TRUE(test::spinUntil([&] { return app->state().pendingStops() == 0; }));
    EXPECT_EQ(app->state().sessions().sessions().size(), 1);
}

TEST_F(VeskAppTest, AppearanceChangeRebuildsTheContent)
{
    makeApp();
    ASSERT_TRUE(app->isLoaded());
    auto* loader = app->mainWindow()->findChild<QQuickItem*>(QStringLiteral("content"));
    ASSERT_NE(loader, nullptr);
    QObject* const before = loader->property("item").value<QObject*>();
    ASSERT_NE(before, nullptr);
    // The root screen is painted in the window colour of the palette.
    const QColor lightBackground = before->property("color").value<QColor>();
    SettingsStore& settings = app->state().settings();
    ASSERT_EQ(settings.appearance(), VeskAppearance::lightClassic);
    settings.setAppearance(VeskAppearance::darkLuxury);
    QObject* const after = loader->property("item").value<QObject*>();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->property("color").value<QColor>(), VeskTheme::palette(VeskAppearance::darkLuxury).windowBg);
    EXPECT_NE(after->property("color").value<QColor>(), lightBackground);
}

// The login item starts the launcher that sits beside the application, and the launcher starts
// the application beside itself: the build puts the two in one folder, so "Start Vesk when you log
// in" writes its autostart entry for the application as built.
TEST(VeskAppLoginItem, TheBuiltApplicationFindsItsLauncher)
{
    test::TempDir autostart;
    const QString launcher = LinuxLoginItem::launcherBeside(QStringLiteral(VESK_EXECUTABLE));
    LinuxLoginItem item(launcher, autostart.path());
    QString error;
    ASSERT_TRUE(item.enable(&error)) << error.toStdString();
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    EXPECT_TRUE(QFileInfo(QFileInfo(launcher).dir().filePath(QStringLiteral("vesk"))).isExecutable());
}

// A tool installed or removed while its screen shows is followed at once by the wizard's tools step
// and by the Tasks card's "派发": both read the discovery's published view, renewed on the
// desktop's report of the changed applications folder (the card kept the tools it read when it
// appeared, showing "派发" with an empty menu; the wizard's list changed only when its step was
// entered again).
TEST_F(VeskAppTest, AToolInstalledOrRemovedShowsAtOnceInTheWizardAndOnTheTaskCards)
{
    makeApp(true);
    ASSERT_TRUE(app->isLoaded());
    const QString entry = toolsHome.filePath("apps/qoder.desktop");
    const auto install = [&] {
        QFile file(entry);
        return file.open(QIODevice::WriteOnly) && file.write("[Desktop Entry]\nType=Application\nName=Qoder\nExec=qoder\n") > 0;
    };
    OnboardingModel* wizard = app->shellModel().onboarding();
    ASSERT_TRUE(wizard);
    for (int step = 0; step < 5 && wizard->step() != OnboardingModel::Step::agentTools; ++step) {
        if (wizard->step() == OnboardingModel::Step::observationScope)
            wizard->chooseCoverage(false);
        wizard->primaryAction();
    }
    ASSERT_EQ(wizard->step(), OnboardingModel::Step::agentTools);
    const auto listed = [&] {
        for (const QVariant& row : wizard->agentTools()) {
            if (row.toMap().value(QStringLiteral("id")) == QLatin1String("qoder"))
                return row.toMap().value(QStringLiteral("found")).toBool();
        }
        return false;
    };
    EXPECT_FALSE(listed());
    ASSERT_TRUE(install());
    EXPECT_TRUE(test::spinUntil(listed));
    ASSERT_TRUE(QFile::remove(entry));
    EXPECT_TRUE(test::spinUntil([&] { return !listed(); }));
    ASSERT_TRUE(install());
    EXPECT_TRUE(test::spinUntil(listed));

    wizard->primaryAction();
    wizard->primaryAction();
    ASSERT_TRUE(app->state().settings().hasCompletedOnboarding());
    PlanHomeModel& plan = app->planPage();
    plan.appear();
    PlanDispatchModel& dispatch = *plan.dispatch();
    const QString item = app->state().timeline().days().at(0).items.at(0).id;
    ASSERT_TRUE(dispatch.canOfferDispatch(item));
    const int revision = dispatch.revision();
    ASSERT_TRUE(QFile::remove(entry));
    EXPECT_TRUE(test::spinUntil([&] { return !dispatch.canOfferDispatch(item); }));
    EXPECT_GT(dispatch.revision(), revision) << "the card reads \"派发\" again";
    EXPECT_TRUE(dispatch.toolMenu(item).isEmpty());
    ASSERT_TRUE(install());
    EXPECT_TRUE(test::spinUntil([&] { return dispatch.canOfferDispatch(item); }));
    EXPECT_FALSE(dispatch.toolMenu(item).isEmpty());
}

} // namespace
} // namespace vesk
