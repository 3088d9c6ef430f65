#include "core/delivery/external_application_launcher.h"

#include "core/base/cancellation.h"
#include "core/base/text_units.h"
#include "delivery/delivery_test_support.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QThreadPool>

#include <gtest/gtest.h>

namespace vesk {
namespace external_application_launcher_test {

using namespace std::chrono_literals;
using text::u;

// A workspace whose launches answer when the test says so.
class GatedWorkspace final : public Workspace {
public:
    explicit GatedWorkspace(test::Gate& gate)
        : gate_(gate)
    {
    }
    bool openUrl(const QUrl&) override { return false; }
    std::optional<QString> applicationPath(const QString&) override { return std::nullopt; }
    std::optional<QString> applicationForUrl(const QUrl&) override { return std::nullopt; }
    std::optional<qint64> launchApplication(const QString& id, const LaunchOptions& options) override
    {
        {
            std::lock_guard lock(mutex);
            launches.append({id, options});
        }
        if (held)
            gate_.pass();
        answered = true;
        return answer;
    }
    QList<ApplicationInfo> runningApplications() override { return {}; }
    bool activate(qint64) override { return true; }
    bool reveal(const QString&) override { return false; }

    std::mutex mutex;
    QList<std::pair<QString, LaunchOptions>> launches;
    std::optional<qint64> answer = 5150;
    bool held = false;
    std::atomic<bool> answered{false};

private:
    test::Gate& gate_;
};

class ExternalApplicationLauncherTest : public ::testing::Test {
protected:
    ExternalApplicationLauncherTest()
    {
        launcher.processExists = [this](qint64 pid) { return !gone.contains(pid); };
    }
    ~ExternalApplicationLauncherTest() override
    {
        gate.open();
        pool.waitForDone();
    }

    void showWindowOf(qint64 pid) { windows.windowList.append(WindowInfo{9, pid, u("Tool"), u("Tool"), QRect(0, 0, 10, 10), true}); }

    test::InstantClock blockingClock;
    ManualClock clock;
    test::Gate gate{blockingClock};
    GatedWorkspace workspace{gate};
    test::FakeWindowSystem windows;
    QThreadPool pool;
    ExternalApplicationLauncher launcher{workspace, windows, pool, clock, blockingClock};
    QList<qint64> gone;
};

TEST_F(ExternalApplicationLauncherTest, OpensAndWaitsForTheFirstWindow)
{
    bool done = false;
    std::optional<ApplicationInfo> opened;
    // (Literals stay outside the coroutine: g++ 12 cannot take arrays into a coroutine frame.)
    const QString app = u("tool");
    const QList<QUrl> urls{QUrl(u("tool://open?x=1"))};
    const QStringList arguments{u("--new")};
    auto taskBody = [&]() -> QCoro::Task<void> {
        opened = co_await launcher.openApplication(app, urls, false, arguments);
        done = true;
    };
    auto task = taskBody();
    ASSERT_TRUE(test::spinUntil([&] { return clock.sleeperCount() == 1 && workspace.answered; }));
    // Launched, but no window yet: the readiness loop polls.
    ASSERT_TRUE(test::spinUntil([&] { return clock.sleeperCount() == 1; }));
    clock.advance(100ms);
    EXPECT_FALSE(done);
    showWindowOf(5150);
    clock.advance(100ms);
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_EQ(opened->pid, 5150);
    ASSERT_EQ(workspace.launches.size(), 1);
    const auto& options = workspace.launches[0].second;
    EXPECT_EQ(options.arguments, QStringList({u("--new"), u("tool://open?x=1")}));
    EXPECT_FALSE(options.activate);
    EXPECT_EQ(options.environment, (QMap<QString, QString>{{u("ELECTRON_RUN_AS_NODE"), QString()}}));
    EXPECT_EQ(clock.sleeperCount(), 0);  // the launch time-out went with the call
}

TEST_F(ExternalApplicationLauncherTest, FailuresOfAnOpen)
{
    // An application that quits at once has exited, not timed out.
    gone = {5150};
    try {
        test::runTask(launcher.openApplication(u("tool"), {}, true, {}));
        ADD_FAILURE() << "no error";
    } catch (const ExternalApplicationLaunchError& error) {
        EXPECT_EQ(error.description(), u("目标应用在窗口就绪前退出，请手动打开后重试"));
    }
    gone.clear();

    // The workspace starts nothing.
    workspace.answer.reset();
    EXPECT_THROW(test::runTask(launcher.openApplication(u("tool"), {}, true, {})), ExternalApplicationLaunchError);

    // A window that never comes: timed out after the readiness budget.
    workspace.answer = 5150;
    std::optional<ExternalApplicationLaunchError> failure;
    const QString app = u("tool");
    auto waitingBody = [&]() -> QCoro::Task<void> {
        try {
            co_await launcher.openApplication(app, QList<QUrl>(), true, QStringList());
        } catch (const ExternalApplicationLaunchError& error) {
            failure = error;
        }
    };
    auto waiting = waitingBody();
    ASSERT_TRUE(test::spinUntil([&] { return workspace.answered && clock.sleeperCount() == 1; }));
    for (int i = 0; i < 121 && !failure; ++i) {
        clock.advance(100ms);
        test::spinUntil([&] { return failure || clock.sleeperCount() == 1; });
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), ExternalApplicationLaunchError::Kind::timedOut);

    EXPECT_EQ(ExternalApplicationLaunchError::rejected(u("NSCocoaErrorDomain"), -10814).description(),
              u("系统未能打开目标应用（NSCocoaErrorDomain:-10814）"));
    EXPECT_EQ(ExternalApplicationLaunchError::noApplication().description(), u("系统没有返回目标应用的启动进程"));
}

TEST_F(ExternalApplicationLauncherTest, ALateAnswerChangesNothing)
{
    workspace.held = true;
    workspace.answered = false;
    std::optional<ExternalApplicationLaunchError> failure;
    const QString app = u("tool");
    auto waitingBody = [&]() -> QCoro::Task<void> {
        try {
            co_await launcher.openApplication(app, QList<QUrl>(), true, QStringList());
        } catch (const ExternalApplicationLaunchError& error) {
            failure = error;
        }
    };
    auto waiting = waitingBody();
    ASSERT_TRUE(test::spinUntil([&] { return clock.sleeperCount() == 1; }));
    clock.advance(ExternalApplicationLauncher::launchTimeout);
    ASSERT_TRUE(test::spinUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(failure->kind(), ExternalApplicationLaunchError::Kind::timedOut);
    gate.open();
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(failure->kind(), ExternalApplicationLaunchError::Kind::timedOut);
}

TEST_F(ExternalApplicationLauncherTest, Foreground)
{
    ApplicationInfo tool{5150, u("Tool"), u("tool"), {}};
    windows.frontmost = tool;
    test::runTask(launcher.waitForForeground(tool, 8s));  // at once, no sleep

    // Another instance of the same application in front does not count.
    windows.frontmost = ApplicationInfo{5151, u("Tool"), u("tool"), {}};
    EXPECT_THROW(test::runTask(launcher.waitForForeground(tool, 0ms)), ExternalApplicationLaunchError);
    gone = {5150};
    try {
        test::runTask(launcher.waitForForeground(tool, 8s));
        ADD_FAILURE() << "no error";
    } catch (const ExternalApplicationLaunchError& error) {
        EXPECT_EQ(error.kind(), ExternalApplicationLaunchError::Kind::exitedBeforeReady);
    }
}

TEST_F(ExternalApplicationLauncherTest, BlockingOpenReturnsOnTheAnswerOrTimesOut)
{
    // Returns on the workspace's answer, without waiting for a window.
    EXPECT_EQ(launcher.openApplicationAndWait(u("tool")).pid, 5150);
    EXPECT_TRUE(workspace.launches[0].second.activate);

    workspace.held = true;
    try {
        launcher.openApplicationAndWait(u("tool"));
        ADD_FAILURE() << "no error";
    } catch (const ExternalApplicationLaunchError& error) {
        EXPECT_EQ(error.kind(), ExternalApplicationLaunchError::Kind::timedOut);
    }
    EXPECT_EQ(blockingClock.timeouts(), 1);
}

} // namespace external_application_launcher_test
} // namespace vesk
