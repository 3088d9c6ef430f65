// The application built as main() builds it, over the fake desktop: the main window's scene (size,
// locale, the start-up task on every showing, the rebuild on an appearance change) and what ties
// it to the state (the automatic start after onboarding or a granted screen capture, the stop on a
// termination signal).

#include "app/vesk_app_delegate.h"
#include "core/analysis/analysis_manager.h"
#include "core/base/background.h"
#include "core/base/notification_center.h"
#include "core/capture/permission_manager.h"
#include "core/capture/recording_manager.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_language.h"
#include "core/sessions/session_store.h"
#include "main/vesk_app.h"
#include "support/analysis_test_support.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QThreadPool>

namespace vesk {
namespace {

using namespace std::chrono_literals;

class VeskAppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void makeApp()
    {
        test::isolateApplication(home.path());
        test::FakePlatform fakes;
        grabber = fakes.screenGrabber;
        loginItem = fakes.loginItem;
        VeskApp::Options options;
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

    test::TempDir home;
    ManualClock clock{test::secondsAfterEpoch(0)};
    test::FakeScreenGrabber* grabber = nullptr;
    test::FakeLoginItem* loginItem = nullptr;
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

TEST_F(VeskAppTest, OnboardingThenAGrantedScreenCaptureStartTheAutomaticRecording)
{
    makeApp();
    grabber->availability = Availability::no(QStringLiteral("denied"));
    SettingsStore& settings = app->state().settings();
    ASSERT_TRUE(settings.autoStartRecording());
    ASSERT_TRUE(settings.launchAtLogin());

    // Onboarding done without the permission: the login item follows the setting, no recording.
    settings.setHasCompletedOnboarding(true);
    EXPECT_TRUE(test::spinUntil([&] { return loginItem->state == LoginItem::Status::enabled; }));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(isRecording());

    // The permission arrives: the automatic start runs now.
    grabber->availability = Availability::yes();
    startDetached(app->state().permissions().refreshScreenRecording(), QStringLiteral("test"));
    EXPECT_TRUE(test::spinUntil([&] { return isRecording(); }, 10s));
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
    SettingsStore& settings = app->state().settings();
    settings.setAppearance(settings.appearance() == VeskAppearance::darkLuxury ? VeskAppearance::lightClassic
                                                                              : VeskAppearance::darkLuxury);
    QObject* const after = loader->property("item").value<QObject*>();
    EXPECT_NE(after, nullptr);
    EXPECT_NE(after, before);
}

} // namespace
} // namespace vesk
