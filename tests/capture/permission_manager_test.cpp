#include "core/capture/permission_manager.h"

#include "core/capture/accessibility_capture.h"
#include "core/config/vesk_language.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vesk {
namespace {

using namespace std::chrono_literals;

struct PermissionManagerTest : ::testing::Test {
    test::FakePlatform platform;
    ManualClock clock;
    AccessibilityCapture accessibility{*platform.windowSystem, *platform.accessibility, platform.workspace};
    QStringList events;
    std::unique_ptr<PermissionManager> manager = std::make_unique<PermissionManager>(
        accessibility, *platform.screenGrabber, platform.workspace,
        [this](const QString& event, const QMap<QString, QString>& properties) {
            events << event + ":" + properties.value("permission");
        },
        clock);

    void refresh() { test::runTask(manager->refreshScreenRecording()); }

    // Probes run on the global thread pool against the fake grabber: let them finish before the
    // fakes go away.
    ~PermissionManagerTest() override
    {
        manager.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }
};

TEST_F(PermissionManagerTest, StartUpWithBothGrantedSendsNoEvent)
{
    QSignalSpy screenSpy(manager.get(), &PermissionManager::screenRecordingGrantedChanged);
    manager->checkPermissions();
    EXPECT_TRUE(manager->accessibilityGranted());
    ASSERT_TRUE(test::spinUntil([&] { return manager->screenRecordingGranted(); }));
    EXPECT_EQ(screenSpy.count(), 1);
    refresh();
    EXPECT_EQ(screenSpy.count(), 1);  // no change, no notification
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(PermissionManagerTest, ScreenRecordingRequestsAndGrant)
{
    platform.screenGrabber->availability = Availability::no("denied");
    manager->requestScreenRecording();
    manager->requestScreenRecording();
    EXPECT_EQ(events, (QStringList{"permission_requested:screen_recording", "permission_requested:screen_recording"}));
    EXPECT_EQ(platform.workspace->openedUrls.size(), 2);
    EXPECT_EQ(manager->pendingRequests(), QSet<QString>{"screen_recording"});

    platform.screenGrabber->availability = Availability::yes();
    clock.advance(2s);  // both re-probes run
    ASSERT_TRUE(test::spinUntil([&] { return manager->screenRecordingGranted(); }));
    ASSERT_TRUE(test::spinUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(events.last(), "permission_granted:screen_recording");
    EXPECT_TRUE(manager->pendingRequests().isEmpty());

    QThreadPool::globalInstance()->waitForDone();  // the other re-probe has read the grabber
    platform.screenGrabber->availability = Availability::no("revoked");
    refresh();
    EXPECT_FALSE(manager->screenRecordingGranted());
}

// A grabber whose probes each wait until the test lets them answer, so that overlapping probes can
// finish in either order.
class GatedGrabber final : public ScreenGrabber {
public:
    explicit GatedGrabber(QList<Availability> answers)
        : answers_(std::move(answers))
    {
    }
    // A test that stopped early leaves no probe waiting for a grabber that is gone.
    ~GatedGrabber() override
    {
        {
            std::lock_guard lock(mutex_);
            releasedAll_ = true;
            changed_.notify_all();
        }
        QThreadPool::globalInstance()->waitForDone();
    }
    Availability probe() override
    {
        std::unique_lock lock(mutex_);
        const int call = started_++;
        changed_.notify_all();
        changed_.wait(lock, [&] { return releasedAll_ || released_.contains(call); });
        return answers_.value(call, Availability::no("unexpected probe"));
    }
    QSize mainScreenSize() override { return QSize(1920, 1080); }
    std::optional<QImage> captureMainScreen(const Options&) override { return std::nullopt; }

    int started() const
    {
        std::lock_guard lock(mutex_);
        return started_;
    }
    void release(int call)
    {
        std::lock_guard lock(mutex_);
        released_.insert(call);
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QList<Availability> answers_;
    QSet<int> released_;
    bool releasedAll_ = false;
    int started_ = 0;
};

TEST_F(PermissionManagerTest, AnOlderProbeNeverOverwritesANewerAnswer)
{
    GatedGrabber grabber({Availability::yes(), Availability::no("revoked"), Availability::yes(),
                          Availability::no("revoked")});
    PermissionManager permissions(accessibility, grabber, platform.workspace, {}, clock);

    // The newer probe answers first: the older answer that follows is dropped.
    QCoro::Task<void> older = permissions.refreshScreenRecording();
    ASSERT_TRUE(test::spinUntil([&] { return grabber.started() == 1; }));
    QCoro::Task<void> newer = permissions.refreshScreenRecording();
    ASSERT_TRUE(test::spinUntil([&] { return grabber.started() == 2; }));
    grabber.release(1);
    test::runTask(std::move(newer));
    EXPECT_FALSE(permissions.screenRecordingGranted());
    grabber.release(0);
    test::runTask(std::move(older));
    EXPECT_FALSE(permissions.screenRecordingGranted());

    // In order, each answer is the newest when it arrives.
    older = permissions.refreshScreenRecording();
    ASSERT_TRUE(test::spinUntil([&] { return grabber.started() == 3; }));
    newer = permissions.refreshScreenRecording();
    ASSERT_TRUE(test::spinUntil([&] { return grabber.started() == 4; }));
    grabber.release(2);
    test::runTask(std::move(older));
    EXPECT_TRUE(permissions.screenRecordingGranted());
    grabber.release(3);
    test::runTask(std::move(newer));
    EXPECT_FALSE(permissions.screenRecordingGranted());
}

TEST_F(PermissionManagerTest, AccessibilityPromptsOnceAndRechecks)
{
    platform.accessibility->trusted = false;
    manager->requestAccessibility();
    manager->requestAccessibility();
    EXPECT_EQ(platform.accessibility->trustRequests, 1);
    EXPECT_EQ(events, QStringList{"permission_requested:accessibility"});

    platform.accessibility->trusted = true;
    clock.advance(2s);
    EXPECT_TRUE(manager->accessibilityGranted());
    EXPECT_EQ(events.last(), "permission_granted:accessibility");
    EXPECT_EQ(events.count("permission_granted:accessibility"), 1);

    // Released within the delay: the re-check does nothing.
    manager->requestAccessibility();
    manager.reset();
    clock.advance(2s);
    ASSERT_TRUE(test::spinUntil([&] { return clock.sleeperCount() == 0; }));
}

TEST_F(PermissionManagerTest, GuidanceWhenNoSettingsPageOpens)
{
    QSignalSpy guidance(manager.get(), &PermissionManager::guidanceRequested);
    manager->openSystemPreferences();
    EXPECT_EQ(platform.workspace->openedUrls.value(0).toString(),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
    EXPECT_EQ(guidance.count(), 0);
    platform.workspace->openSucceeds = false;
    manager->openScreenRecordingPreferences();
    ASSERT_EQ(guidance.count(), 1);
    EXPECT_EQ(guidance.at(0).at(0).toString(), PermissionManager::screenRecordingGuidance());
}

// The guidance tells what to do on this desktop, in the running language.
TEST_F(PermissionManagerTest, GuidanceNamesThisDesktopInEitherLanguage)
{
    for (const VeskLanguage language : {VeskLanguage(VeskLanguage::zhHans), VeskLanguage(VeskLanguage::en)}) {
        VeskLanguage::setCurrent(language);
        const QString screen = PermissionManager::screenRecordingGuidance();
        const QString accessibility = PermissionManager::accessibilityGuidance();
        EXPECT_TRUE(screen.contains(QLatin1String("X11"))) << screen.toStdString();
        EXPECT_TRUE(accessibility.contains(QLatin1String("AT-SPI"))) << accessibility.toStdString();
        const bool english = language.isEnglish();
        for (const QString& text : {screen, accessibility}) {
            const bool chinese = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4e00; });
            EXPECT_EQ(chinese, !english) << text.toStdString();
        }
    }
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

} // namespace
} // namespace vesk
