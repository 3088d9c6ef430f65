// A test window's end waits until the desktop has let go of its windows, however far behind the
// window manager is: the next program's window stays as it was made.

#include "platform/linux/linux_window_system.h"

#include "x11_test_support.h"

#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

#include <signal.h>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::TestWindow;

// The server gives the window ids of a closed connection to the next program that connects. A
// window manager still behind unmanages the ended window later, by its id: without the wait, the
// colour window made under that id is unmapped, moved and resized to the ended window's place.
TEST(DesktopLetGo, TheNextProgramsWindowStaysAsMadeThoughTheWindowManagerWasBehind)
{
    VESK_REQUIRE_DISPLAY();
    const QByteArray managerPid = qgetenv("VESK_DESKTOP_WM_PID");
    if (managerPid.isEmpty())
        GTEST_SKIP() << "needs the window manager of tests/desktop-session.sh";
    const pid_t manager = managerPid.toInt();
    LinuxWindowSystem windows;
    bool nextStarted = false;
    quint64 endedId = 0;
    {
        TestWindow plain({"--title", "Plain"});
        ASSERT_TRUE(plain.waitForLine(QStringLiteral("ready")));
        endedId = windows.windowOfProcess(plain.pid());
        ASSERT_NE(endedId, 0u);
        // The manager is held before the window ends, and goes on once the end waits for it; an end
        // that waits for nothing leaves it held until the next program's window is there.
        ASSERT_EQ(::kill(manager, SIGSTOP), 0);
        QTimer::singleShot(0, [&] {
            if (!nextStarted)
                ::kill(manager, SIGCONT);
        });
    }
    const auto resume = qScopeGuard([manager] { ::kill(manager, SIGCONT); });
    nextStarted = true;
    TestWindow colour({"--colour", "--title", "Colours", "--x", "300", "--y", "200"});
    ASSERT_TRUE(colour.waitForLine(QStringLiteral("ready")));
    const QList<WindowInfo> made = windows.windowsOf(colour.pid());
    ASSERT_TRUE(std::any_of(made.begin(), made.end(), [&](const WindowInfo& w) { return w.windowId == endedId; }))
        << "the colour window has an id of its own: nothing to show";

    // Whatever the manager still had to do, it has done.
    ::kill(manager, SIGCONT);
    ASSERT_TRUE(test::waitForTheDesktopToLetGo());
    const QList<WindowInfo> shown = windows.windowsOf(colour.pid());
    ASSERT_EQ(shown.size(), 1) << "the colour window was unmapped";
    EXPECT_TRUE(shown.front().onScreen);
    EXPECT_EQ(shown.front().frame, QRect(300, 200, 200, 100));
}

} // namespace
} // namespace vesk
