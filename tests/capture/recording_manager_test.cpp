#include "core/capture/recording_manager.h"

#include "core/base/log.h"
#include "core/base/notification_center.h"
#include "core/base/preferences.h"
#include "core/capture/ax_snapshot_service.h"
#include "core/capture/permission_manager.h"
#include "platform/input.h"
#include "support/fake_platform.h"
#include "support/kill_test.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>

namespace vesk {
namespace {

using namespace std::chrono_literals;

struct RecordingManagerTest : ::testing::Test {
    test::TempDir temp;
    test::FakePlatform platform;
    ManualClock clock;
    Preferences preferences;
    bool smart = true;
    bool adaptive = false;  // the adaptive policy has its own test
    double captureInterval = 5;
    double heartbeat = 5;
    CaptureScope scope;
    AccessibilityCapture accessibility{*platform.windowSystem, *platform.accessibility, platform.workspace};
    PermissionManager permissions{accessibility, *platform.screenGrabber, platform.workspace, {}, clock};
    std::unique_ptr<AXSnapshotService> axService = std::make_unique<AXSnapshotService>(*platform.accessibility);
    std::unique_ptr<RecordingManager> manager;
    QList<CaptureFrame> frames;
    QStringList calls;  // toast / lost / broken, in order

    void SetUp() override
    {
        platform.windowSystem->frontmost = ApplicationInfo{500, "Editor", "org.editor", "/usr/bin/editor"};
        platform.windowSystem->windowList = {{1, 500, "Editor", "notes.txt", QRect(0, 0, 800, 600), true}};
        auto window = std::make_shared<test::FakeAccessibleElement>();
        window->roleValue = "AXWindow";
        window->titleValue = "notes.txt";
        platform.accessibility->focusedWindows.insert(500, window);
        permissions.checkPermissions();
        test::runTask(permissions.refreshScreenRecording());
        ASSERT_TRUE(permissions.screenRecordingGranted());
        // The probe checkPermissions started reads the fake grabber on a pool thread: it must be
        // done before a test changes what the grabber answers.
        QThreadPool::globalInstance()->waitForDone();
        makeManager();
    }

    void TearDown() override
    {
        // Cancelled sleeps wake through the event loop: let them finish while the clock exists.
        manager.reset();
        clock.advance(1s);  // the uncancelled wait after an application switch
        ASSERT_TRUE(test::spinUntil([&] { return clock.sleeperCount() == 0; }));
        QCoreApplication::processEvents();
    }

    void makeManager()
    {
        CaptureSettings settings{[this] { return smart; }, [this] { return captureInterval; },
                                 [this] { return adaptive; }, [this] { return heartbeat; }, scope};
        manager = std::make_unique<RecordingManager>(settings, permissions, *axService, platform.services, preferences,
                                                     temp.path(), clock);
        manager->onFrameCaptured = [this](const CaptureFrame& frame) { frames.append(frame); };
        manager->onToastMessage = [this](const QString& text) { calls << "toast:" + text.left(6); };
        manager->onScreenRecordingLost = [this](bool granted) { calls << QStringLiteral("lost:%1").arg(granted); };
        manager->onCaptureBroken = [this] { calls << "broken"; };
    }

    void waitIdle()
    {
        ASSERT_TRUE(test::spinUntil([&] { return !manager->isCapturingFrame(); }));
    }
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        waitIdle();
    }
    void retitle(const QString& title) { platform.windowSystem->windowList[0].title = title; }
    void feed(RawInputEvent::Kind kind)
    {
        // The recorder installs its tap on a thread of its own: an event fed before that is lost.
        ASSERT_TRUE(test::spinUntil([&] { return platform.inputTap->isRunning(); }));
        RawInputEvent e;
        e.kind = kind;
        e.button = RawInputEvent::Button::left;
        platform.inputTap->feed(e);
        QCoreApplication::processEvents();  // the hop from the tap's thread
    }
};

TEST_F(RecordingManagerTest, RefusesToStartWithoutScreenRecording)
{
    platform.screenGrabber->availability = Availability::no("denied");
    test::runTask(permissions.refreshScreenRecording());
    LogCapture log;
    manager->startCapture();
    EXPECT_FALSE(manager->isRecording());
    EXPECT_FALSE(manager->recordingStartTime());
    EXPECT_EQ(calls, (QStringList{"toast:当前无法开始", "lost:0"}));
    EXPECT_TRUE(log.contains("[Recording] REFUSED to start: screen recording permission not effective (ISSUE-025)"));
    EXPECT_FALSE(QDir(temp.filePath("captures")).exists());
    EXPECT_FALSE(test::runTask(manager->stopCapture()));
}

TEST_F(RecordingManagerTest, StartsWithAWarningWithoutAccessibility)
{
    platform.accessibility->trusted = false;
    permissions.checkPermissions();
    ASSERT_FALSE(permissions.accessibilityGranted());
    LogCapture log;
    manager->startCapture();
    EXPECT_TRUE(manager->isRecording());
    EXPECT_EQ(calls, QStringList{"toast:辅助功能权限"});
    EXPECT_TRUE(log.contains("[Recording] WARNING: accessibility permission not effective"));
    waitIdle();
    ASSERT_EQ(frames.size(), 1);
    // No tree, but the frame still says which window of which application it shows.
    AccessibilitySnapshot known = AXSnapshotBuilder::emptySnapshot("Editor");
    known.windowTitle = "notes.txt";
    known.bundleIdentifier = "org.editor";
    EXPECT_EQ(frames[0].accessibility, known);
}

TEST_F(RecordingManagerTest, RecordsFramesIntoTheSessionFolder)
{
    QSignalSpy stateChanges(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
    manager->startCapture();
    const QString name = clock.now().toLocalTime().toString("yyyy-MM-dd_HH-mm-ss");
    const QString dir = QDir(temp.filePath("captures")).absoluteFilePath(name);
    ASSERT_TRUE(manager->currentSession());
    EXPECT_EQ(manager->currentSession()->sessionId, name);
    EXPECT_EQ(manager->currentSession()->directory, dir);
    EXPECT_FALSE(manager->currentSession()->endTime);
    EXPECT_TRUE(QDir(dir + "/screenshots").exists());
    waitIdle();
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].trigger, CaptureTrigger::initial);
    EXPECT_EQ(frames[0].screenshotPath, dir + "/screenshots/frame_000000.jpg");
    EXPECT_EQ(frames[0].accessibility.windowTitle, "notes.txt");
    EXPECT_TRUE(manager->isSelfHidden());

    for (int i = 1; i <= 2; ++i) {
        retitle(QStringLiteral("page %1").arg(i));
        advance(5s);  // heartbeat at the fallback interval
    }
    EXPECT_EQ(manager->frameCount(), 3);
    manager->startCapture();  // already recording: nothing happens
    clock.advance(1s);
    const auto result = test::runTask(manager->stopCapture());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->session.frameCount, 3);
    EXPECT_EQ(result->session.endTime, clock.now());
    ASSERT_EQ(result->frames.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(result->frames[i].frameIndex, i);
    EXPECT_EQ(result->frames[1].trigger, CaptureTrigger::heartbeat);
    EXPECT_TRUE(QFile::exists(dir + "/frames.json"));
    ASSERT_EQ(stateChanges.count(), 2);
    EXPECT_EQ(stateChanges.at(1).at(0).toString(), "veskRecordingStateChanged");
    EXPECT_FALSE(manager->isRecording());
    // Nothing of the grabs is kept for an idle application: the grabber gives its buffer back.
    EXPECT_EQ(platform.screenGrabber->releases, 1);
    EXPECT_EQ(manager->frameCount(), 3);
    EXPECT_EQ(manager->elapsedSeconds(), 11);
    clock.advance(3s);
    EXPECT_EQ(manager->elapsedSeconds(), 11);
    EXPECT_FALSE(test::runTask(manager->stopCapture()));

    // A second recording in the same second gets a folder of its own.
    manager->startCapture();
    EXPECT_NE(manager->currentSession()->sessionId, name);
    waitIdle();
    EXPECT_EQ(test::runTask(manager->stopCapture())->frames.size(), 1);
}

// A process killed 40 s into a recording (a crash, a power cut) leaves a frames manifest that holds
// every frame but those of the last few seconds, each with its window's text, with screenshots and
// without.
class RecordingManagerKillTest : public RecordingManagerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RecordingManagerKillTest, AKillFortySecondsInLosesOnlyTheLastSeconds)
{
    const bool screenshots = GetParam();
    scope.keepsScreenshots = [screenshots] { return screenshots; };
    makeManager();
    const QDateTime start = clock.now();
    const QString dir = QDir(temp.filePath("captures")).absoluteFilePath(start.toLocalTime().toString("yyyy-MM-dd_HH-mm-ss"));
    test::expectKilledIn([&] {
        manager->startCapture();
        const auto settled = [&] {
            return test::spinUntil(
                [&] { return !manager->isCapturingFrame() && !manager->framesManifest().framesFlushInFlight(); });
        };
        for (int second = 1; second <= 40; ++second) {
            if (second % 5 == 0)
                retitle(QStringLiteral("page %1").arg(second));
            clock.advance(1s);
            if (!settled())
                ::_exit(1);
        }
        if (manager->frameCount() < 8)
            ::_exit(2);
        test::killNow();
    });

    const std::optional<QList<CaptureFrame>> kept = FramesManifest::readFileRepairingEnd(dir);
    ASSERT_TRUE(kept) << "the manifest is on disk";
    ASSERT_FALSE(kept->isEmpty());
    EXPECT_GE(kept->constLast().timestamp, start.addSecs(40 - FramesManifest::framesManifestFlushIntervalSeconds - 5))
        << "only the last seconds are lost";
    for (qsizetype i = 0; i < kept->size(); ++i) {
        const CaptureFrame& frame = kept->at(i);
        EXPECT_EQ(frame.frameIndex, i);
        EXPECT_EQ(frame.accessibility.appName, "Editor");
        EXPECT_FALSE(frame.accessibility.windowTitle.isEmpty()) << i;
        EXPECT_EQ(frame.screenshotPath.isEmpty(), !screenshots) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(TextOnlyAndScreenshots, RecordingManagerKillTest, ::testing::Bool());

// The stop ends the recording before it returns; the frames follow once the manifest is completed
// off the main thread, and the next recording may begin meanwhile.
TEST_F(RecordingManagerTest, StopsAtOnceAndHandsTheFramesOverLater)
{
    manager->startCapture();
    waitIdle();
    const QString first = manager->currentSession()->directory;
    QCoro::Task<std::optional<RecordingManager::StopResult>> stopping = manager->stopCapture();
    EXPECT_FALSE(manager->isRecording());
    EXPECT_FALSE(manager->currentSession());
    manager->startCapture();
    EXPECT_TRUE(manager->isRecording());
    const auto result = test::runTask(std::move(stopping));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->session.directory, first);
    EXPECT_EQ(result->frames.size(), 1);
    waitIdle();
    const auto second = test::runTask(manager->stopCapture());
    ASSERT_TRUE(second);
    EXPECT_NE(second->session.directory, first);
    EXPECT_EQ(second->frames.size(), 1);
}

TEST_F(RecordingManagerTest, WallClockSetBackKeepsFramesComing)
{
    manager->startCapture();
    waitIdle();
    retitle("page 1");
    advance(5s);
    ASSERT_EQ(frames.size(), 2);
    // The user (or a time-zone change) sets the clock back an hour; monotonic time goes on.
    clock.setNow(clock.now().addSecs(-3600));
    for (int i = 2; i <= 4; ++i) {
        retitle(QStringLiteral("page %1").arg(i));
        advance(5s);
    }
    EXPECT_EQ(frames.size(), 5);
    EXPECT_EQ(frames.last().trigger, CaptureTrigger::heartbeat);
    // Input triggers are spaced the same way.
    clock.advance(2s);
    retitle("page 5");
    feed(RawInputEvent::Kind::mouseDown);
    advance(300ms);
    ASSERT_EQ(frames.size(), 6);
    EXPECT_EQ(frames.last().trigger, CaptureTrigger::mouseClick);
}

TEST_F(RecordingManagerTest, EverythingRecordedIsPrivateToTheUser)
{
    const test::ScopedUmask umask(022);
    platform.windowSystem->frontmost = ApplicationInfo{700, "Slack", "slack", ""};
    platform.windowSystem->windowList = {{3, 700, "Slack", "general", QRect(), true}};
    manager->startCapture();
    waitIdle();
    ASSERT_EQ(frames.size(), 1);
    ASSERT_EQ(platform.audioRecorder->files.size(), 1);
    const QString dir = manager->currentSession()->directory;
    const QString audio = platform.audioRecorder->files[0];
    const auto result = test::runTask(manager->stopCapture());
    ASSERT_TRUE(result);
    for (const QString& folder : {temp.filePath("captures"), dir, dir + "/screenshots"})
        EXPECT_EQ(test::fileMode(folder), 0700) << folder.toStdString();
    for (const QString& file : {frames[0].screenshotPath, dir + "/frames.json", audio})
        EXPECT_EQ(test::fileMode(file), 0600) << file.toStdString();

    // A recorder that cannot start leaves no empty file behind.
    platform.audioRecorder->availability = Availability::no("no microphone");
    manager->startCapture();
    waitIdle();
    ASSERT_EQ(platform.audioRecorder->files.size(), 1);
    EXPECT_EQ(QDir(manager->currentSession()->directory).entryList({"audio_*"}, QDir::Files), QStringList());
}

TEST_F(RecordingManagerTest, FixedTimerStillPassesTheGate)
{
    smart = false;
    manager->startCapture();
    waitIdle();
    advance(5s);  // unchanged screen: refused until 8 s
    EXPECT_EQ(frames.size(), 1);
    advance(5s);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[1].trigger, CaptureTrigger::timer);
    feed(RawInputEvent::Kind::mouseDown);  // no input triggers with smart capture off
    advance(1s);
    EXPECT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[1].inputEvents.size(), 0);
}

TEST_F(RecordingManagerTest, ScreenshotFailuresProbeThePermission)
{
    manager->startCapture();
    waitIdle();
    platform.screenGrabber->fail = true;
    retitle("changed");
    advance(5s);
    EXPECT_EQ(calls, QStringList{"lost:1"});

    platform.screenGrabber->availability = Availability::no("revoked");
    advance(5s);
    ASSERT_TRUE(test::spinUntil([&] { return calls.size() == 4; }));
    EXPECT_EQ(calls.mid(1), (QStringList{"lost:0", "toast:拿不到屏幕画", "broken"}));
    EXPECT_TRUE(manager->isRecording());  // the owner stops it
    EXPECT_EQ(frames.size(), 1);
}

TEST_F(RecordingManagerTest, DebouncedInputAndSwitchTriggers)
{
    manager->startCapture();
    waitIdle();
    clock.advance(2s);
    retitle("draft 2");
    for (int i = 0; i < 10; ++i) {
        feed(RawInputEvent::Kind::mouseDown);
        clock.advance(100ms);
    }
    EXPECT_EQ(frames.size(), 1);
    advance(200ms);  // 0.3 s after the last click
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[1].trigger, CaptureTrigger::mouseClick);
    EXPECT_EQ(frames[1].inputEvents.size(), 10);

    // A click just before a switch is cancelled; the switch asks 0.15 s later.
    clock.advance(2s);
    feed(RawInputEvent::Kind::mouseDown);
    clock.advance(100ms);
    platform.windowSystem->frontmost = ApplicationInfo{600, "Mail", "org.mail", ""};
    platform.windowSystem->windowList = {{2, 600, "Mail", "Inbox", QRect(), true}};
    platform.windowEvents->emitFrontmost(*platform.windowSystem->frontmost);
    QCoreApplication::processEvents();
    advance(150ms);
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[2].trigger, CaptureTrigger::appSwitch);
    advance(1s);
    EXPECT_EQ(frames.size(), 3);  // the cancelled click never asked

    // Title changes debounce too.
    clock.advance(2s);
    platform.windowSystem->windowList[0].title = "Inbox (1)";
    platform.windowEvents->emitTitle("Inbox (1)");
    QCoreApplication::processEvents();
    advance(300ms);
    ASSERT_EQ(frames.size(), 4);
    EXPECT_EQ(frames[3].trigger, CaptureTrigger::titleChange);
}

TEST_F(RecordingManagerTest, AdaptivePolicyFollowsActivity)
{
    heartbeat = 10;
    adaptive = true;
    manager->startCapture();
    waitIdle();
    EXPECT_EQ(manager->smartCaptureController().fallbackInterval, 10.0);
    EXPECT_EQ(manager->smartCaptureController().maxSameSignatureInterval, 16.0);
    LogCapture log;
    for (int i = 0; i < 26; ++i)
        feed(RawInputEvent::Kind::keyDown);
    advance(5s);
    EXPECT_EQ(manager->lastActivityLevel(), ActivityLevel::high);
    EXPECT_TRUE(log.contains("[Recording] 自适应策略：最近 30s 内 26 次有效事件 → high，兜底间隔 6.0s"));
    EXPECT_EQ(log.lines().filter("自适应策略").size(), 1);
    advance(5s);
    EXPECT_EQ(log.lines().filter("自适应策略").size(), 1);  // same count, same level: silent
    advance(25s);
    EXPECT_EQ(manager->lastActivityLevel(), ActivityLevel::idle);
    EXPECT_EQ(manager->smartCaptureController().fallbackInterval, 60.0);

    adaptive = false;
    for (int i = 0; i < 26; ++i)
        feed(RawInputEvent::Kind::keyDown);
    advance(5s);
    EXPECT_EQ(manager->lastActivityLevel(), ActivityLevel::idle);  // frozen
}

TEST_F(RecordingManagerTest, CallAudioFilesPerStretch)
{
    platform.windowSystem->frontmost = ApplicationInfo{700, "Slack", "slack", ""};
    platform.windowSystem->windowList = {{3, 700, "Slack", "general", QRect(), true}};
    manager->startCapture();
    waitIdle();
    EXPECT_TRUE(manager->isAudioRecording());

    const auto switchTo = [&](qint64 pid, const QString& app, const QString& title) {
        platform.windowSystem->frontmost = ApplicationInfo{pid, app, app.toLower(), ""};
        platform.windowSystem->windowList = {{quint64(pid), pid, app, title, QRect(), true}};
        platform.windowEvents->emitFrontmost(*platform.windowSystem->frontmost);
        QCoreApplication::processEvents();
    };
    switchTo(500, "Editor", "notes.txt");
    EXPECT_FALSE(manager->isAudioRecording());
    switchTo(800, "Google Chrome", "Zoom Meeting");  // same second as the first file
    EXPECT_TRUE(manager->isAudioRecording());
    waitIdle();
    const auto result = test::runTask(manager->stopCapture());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->session.audioFiles.size(), 2);
    EXPECT_NE(result->session.audioFiles[0], result->session.audioFiles[1]);
    EXPECT_TRUE(result->session.audioFiles[0].startsWith(result->session.directory + "/audio_"));
    EXPECT_TRUE(result->session.audioFiles[1].endsWith(".m4a"));
    EXPECT_FALSE(platform.audioRecorder->recording);

    // A recorder that cannot start shows the message and records nothing.
    platform.audioRecorder->availability = Availability::no("no microphone");
    switchTo(700, "Slack", "general");
    manager->startCapture();
    waitIdle();
    EXPECT_FALSE(manager->isAudioRecording());
    EXPECT_TRUE(calls.contains("toast:麦克风录音启"));
}

TEST_F(RecordingManagerTest, StopDuringACaptureDiscardsItsResult)
{
    // A snapshot that waits for the test, so the attempt is still running at the stop.
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    manager.reset();
    axService = std::make_unique<AXSnapshotService>([&](const AXFrontmostContext& context, const AXSnapshotBudget&) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return open; });
        AXSnapshotOutcome outcome;
        outcome.snapshot.appName = context.appName;
        return outcome;
    });
    makeManager();
    manager->startCapture();
    EXPECT_TRUE(manager->isCapturingFrame());
    const auto result = test::runTask(manager->stopCapture());
    {
        std::lock_guard lock(mutex);
        open = true;
        released.notify_all();
    }
    waitIdle();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->frames.isEmpty());
    EXPECT_TRUE(frames.isEmpty());
    EXPECT_EQ(manager->frameCount(), 0);
}

TEST(RecordingManagerStaticTest, ElapsedTextAndCommunicationContexts)
{
    EXPECT_EQ(RecordingManager::formattedElapsed(0), "0:00");
    EXPECT_EQ(RecordingManager::formattedElapsed(65), "1:05");
    EXPECT_EQ(RecordingManager::formattedElapsed(4500), "75:00");

    // Latin keywords count as whole words of the name or title, Chinese ones anywhere; a title
    // counts only in a browser, where a call can be held, never in an editor or a terminal.
    const QString browser = "Google Chrome";
    const QList<std::tuple<QString, QString, bool>> cases{
        {"Slack", "anything", true},
        {"Zoom", "", true},
        {browser, "Zoom Meeting", true},
        {browser, "Google Meet", true},
        {browser, "Meet - abc-defg-hij", true},
        {"Tencent Meeting", "", true},
        {browser, "Microsoft Teams (work)", true},
        {browser, "zoom会议", true},
        {browser, "腾讯会议 - 周会", true},
        {browser, "飞书文档", true},
        {browser, "Meetup tonight", false},
        {browser, "Zoomed image", false},
        {browser, "Steamship timetable", false},
        {browser, "Larkspur garden", false},
        {browser, "Slackware installer", false},
        {browser, "webexpo 2025", false},
        {"Editor", "main.cpp", false},
        {"Mousepad", "meeting-notes.txt - Mousepad", false},
        {"Editor", "Google Meet", false},
        {"Terminal", "ssh zoom - 腾讯会议纪要.md", false},
    };
    for (const auto& [app, title, expected] : cases) {
        AccessibilitySnapshot snapshot;
        snapshot.appName = app;
        snapshot.windowTitle = title;
        EXPECT_EQ(RecordingManager::isCommunicationContext(snapshot), expected)
            << app.toStdString() << " | " << title.toStdString();
    }
    // No keyword, but the title parser knows the application as a chat client.
    AccessibilitySnapshot chat;
    chat.appName = "钉钉";
    chat.windowTitle = "项目群";
    EXPECT_TRUE(RecordingManager::isCommunicationContext(chat));
}

} // namespace
} // namespace vesk
