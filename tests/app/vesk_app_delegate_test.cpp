#include "app/login_item_manager.h"
#include "app/status_bar_controller.h"
#include "app/update_manager.h"
#include "app/vesk_app_delegate.h"
#include "core/base/log.h"
#include "core/base/notification_center.h"
#include "core/capture/recording_manager.h"
#include "core/config/vesk_language.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/settings_fixture.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QWindow>

#include <csignal>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class RecordingHub final : public QObject, public AppShellHub {
public:
    bool ready = false;
    QList<QUrl> handled;
    QList<QUrl> callbacks;
    QList<bool> stops;

    bool isReadyForWebLogin() const override { return ready; }
    void setReadyForWebLogin(bool value) override { ready = value; }
    void handleWebLoginURL(const QUrl& url) override { handled.append(url); }
    bool handleSignInCallback(const QUrl& url) override
    {
        callbacks.append(url);
        return true;
    }
    void stopRecording(bool analyze) override { stops.append(analyze); }
    QCoro::Task<void> autoStartIfNeeded() override { co_return; }
};

QUrl loginLink(QChar c) { return QUrl(QStringLiteral("vesk://auth/web-login?flow=") + QString(43, c)); }

class VeskAppDelegateTest : public ::testing::Test {
protected:
    VeskAppDelegate::Dependencies deps() { return {&preferences, &clock, [this] { ++quits; }, {}}; }

    Preferences preferences;
    ManualClock clock;
    int quits = 0;
};

TEST_F(VeskAppDelegateTest, TerminationSignalsQuitThroughTheEventLoop)
{
    RecordingHub hub;
    VeskAppDelegate delegate(deps());
    delegate.setAppState(&hub, &hub);
    ASSERT_TRUE(delegate.setupSignalHandlers());
    QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);

    for (int signal : {SIGTERM, SIGINT}) {
        posted.clear();
        std::raise(signal);  // without the handler this would end the test process
        ASSERT_TRUE(posted.wait(10000));
        EXPECT_EQ(posted.first().first().toString(), QStringLiteral("veskShouldTerminate"));
    }
    EXPECT_EQ(quits, 2);

    delegate.applicationWillTerminate();
    EXPECT_EQ(hub.stops, QList<bool>{true});
}

TEST_F(VeskAppDelegateTest, WebLoginLinksAreQueuedUntilReadyAndRepeatsFiltered)
{
    RecordingHub hub;
    VeskAppDelegate delegate(deps());
    delegate.openURLs({loginLink('a'), QUrl(QStringLiteral("vesk://other")), loginLink('a'), loginLink('b')});
    EXPECT_EQ(delegate.queuedWebLoginCount(), 2);  // the other link is ignored, the repeat filtered

    delegate.setAppState(&hub, &hub);
    delegate.flushPendingWebLoginURLs();
    EXPECT_TRUE(hub.handled.isEmpty());  // not ready yet
    hub.ready = true;
    delegate.flushPendingWebLoginURLs();
    EXPECT_EQ(hub.handled, (QList<QUrl>{loginLink('a'), loginLink('b')}));

    clock.advance(std::chrono::milliseconds(999));
    delegate.handleIncomingURL(loginLink('b'));
    EXPECT_EQ(hub.handled.size(), 2);
    clock.advance(std::chrono::milliseconds(500));
    delegate.handleIncomingURL(loginLink('b'));
    EXPECT_EQ(hub.handled.size(), 3);
}

TEST_F(VeskAppDelegateTest, SignInCallbacksGoToTheAccountStore)
{
    RecordingHub hub;
    VeskAppDelegate delegate(deps());
    delegate.setAppState(&hub, &hub);
    const QUrl browser(QStringLiteral("vesk://auth/browser?state=s&ticket=t"));
    const QUrl email(QStringLiteral("vesk://auth/email?state=s&ticket=t"));
    delegate.openURLs({browser, email, QUrl(QStringLiteral("vesk://auth/other?state=s"))});
    EXPECT_EQ(hub.callbacks, (QList<QUrl>{browser, email}));
    EXPECT_TRUE(hub.handled.isEmpty());
    EXPECT_EQ(delegate.queuedWebLoginCount(), 0);
}

TEST_F(VeskAppDelegateTest, StoredAppearanceSelectsThePalette)
{
    VeskAppDelegate delegate(deps());
    preferences.setString(QStringLiteral("vesk_appearance"), QStringLiteral("dark"));
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(&VeskTheme::palette(), &VeskTheme::palette(VeskAppearance::darkLuxury));
    preferences.setString(QStringLiteral("vesk_appearance"), QStringLiteral("Dark"));
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(&VeskTheme::palette(), &VeskTheme::palette(VeskAppearance::lightClassic));
}

// The launch's late fronting of the main window leaves a window an automation run set aside in the
// meantime: it comes back when the run ends, as it was shown.
TEST_F(VeskAppDelegateTest, TheLaunchLeavesAWindowARunSetAside)
{
    QWindow window;
    window.resize(320, 200);
    window.show();
    VeskAppDelegate delegate(deps());
    delegate.applicationDidFinishLaunching();
    VeskWindowCoordinator::setAside(&window);
    ASSERT_TRUE(window.windowStates() & Qt::WindowMinimized);
    // The launch tags the window in the same step that would front it.
    ASSERT_TRUE(test::spinUntil([&] { return window.objectName() == VeskWindowCoordinator::mainWindowIdentifier; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.windowStates() & Qt::WindowMinimized);
    VeskWindowCoordinator::bringBack(&window);
    EXPECT_FALSE(window.windowStates() & Qt::WindowMinimized);
}

// Fronting the main window (the launch, a notification, the status menu) shows it as the user left
// it: a maximised or full-screen window stays so, also when it comes back from minimised.
TEST(VeskWindowCoordinatorTest, FrontingKeepsAMaximisedOrFullScreenWindowSo)
{
    for (const Qt::WindowStates shown : {Qt::WindowStates(Qt::WindowMaximized), Qt::WindowStates(Qt::WindowFullScreen)}) {
        for (const bool minimised : {false, true}) {
            QWindow window;
            window.resize(320, 200);
            window.show();
            window.setWindowStates(minimised ? shown | Qt::WindowMinimized : shown);
            VeskWindowCoordinator::bringForward(&window);
            EXPECT_TRUE(window.isVisible());
            EXPECT_EQ(window.windowStates(), shown) << int(shown) << ' ' << minimised;
        }
    }
}

class LoginItemManagerTest : public test::SettingsFixture {};

TEST_F(LoginItemManagerTest, FollowsTheSwitchOnceOnboardingIsComplete)
{
    configureGateway(false);
    auto settings = makeStore();
    using St = LoginItem::Status;
    struct Case {
        bool launchAtLogin;
        bool onboarded;
        St before;
        St after;
    };
    const QList<Case> cases{
        {true, false, St::disabled, St::disabled},   {true, true, St::disabled, St::enabled},
        {true, true, St::requiresApproval, St::requiresApproval}, {true, true, St::notFound, St::enabled},
        {false, true, St::enabled, St::disabled},    {false, false, St::requiresApproval, St::disabled},
        {false, true, St::notFound, St::notFound},
    };
    for (const Case& c : cases) {
        settings->setLaunchAtLogin(c.launchAtLogin);
        settings->setHasCompletedOnboarding(c.onboarded);
        test::FakeLoginItem item;
        item.state = c.before;
        LoginItemManager::syncStatus(*settings, item);
        EXPECT_EQ(item.state, c.after) << c.launchAtLogin << c.onboarded << int(c.before);
    }

    test::FakeLoginItem refusing;
    refusing.refuse = true;
    settings->setLaunchAtLogin(true);
    LogCapture log;
    LoginItemManager::syncStatus(*settings, refusing);
    EXPECT_TRUE(log.contains(QStringLiteral("[LoginItemManager] 设置登录项失败: refused")));
}

// A popover double that only records.
class FakePopover final : public StatusPopoverPresenter {
public:
    bool shown = false;
    int opened = 0;
    bool isShown() const override { return shown; }
    void show(const QRect&) override
    {
        shown = true;
        ++opened;
    }
    void close() override { shown = false; }
};

TEST(StatusBarControllerTest, ShowsTheRecordingStateAndHidesOnlyWhenIdle)
{
    QObject state;
    bool recording = false;
    bool hide = true;
    FakePopover popover;
    UpdateManager updater(QStringLiteral("1.4.2"), QString());
    EXPECT_EQ(updater.currentVersion(), QStringLiteral("1.4.2 (?)"));
    StatusBarController controller;
    const StatusBarController::Source source{&state, [&] { return recording; }, [&] { return hide; }, &popover};
    controller.configure(source, &updater);
    EXPECT_EQ(controller.statusItem(), nullptr);

    recording = true;
    NotificationCenter::defaultCenter().post(notification_names::veskRecordingStateChanged);
    ASSERT_NE(controller.statusItem(), nullptr);
    EXPECT_EQ(controller.statusItem()->toolTip(), QStringLiteral("Vesk · 正在录制，点击可停止"));
    controller.togglePopover();
    EXPECT_TRUE(popover.shown);

    recording = false;
    NotificationCenter::defaultCenter().post(notification_names::veskRecordingStateChanged);
    EXPECT_EQ(controller.statusItem(), nullptr);
    EXPECT_FALSE(popover.shown);  // closed with the item

    hide = false;
    controller.configure(source, &updater);  // a second configuration only refreshes
    ASSERT_NE(controller.statusItem(), nullptr);
    EXPECT_EQ(controller.statusItem()->toolTip(), QStringLiteral("Vesk · 已停止录制"));
    controller.togglePopover();
    controller.togglePopover();
    EXPECT_EQ(popover.opened, 2);  // one more opening, then closed
    EXPECT_FALSE(popover.shown);

    // The tooltip follows the language of the run.
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    recording = true;
    NotificationCenter::defaultCenter().post(notification_names::veskRecordingStateChanged);
    ASSERT_NE(controller.statusItem(), nullptr);
    EXPECT_EQ(controller.statusItem()->toolTip(), QStringLiteral("Vesk · Recording, click to stop"));
}

} // namespace
} // namespace vesk
