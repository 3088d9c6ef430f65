// Entry point of every test executable: a Qt application object (so timers, sockets and QCoro work)
// and GoogleTest's runner.
#include "core/connectors/product_telemetry.h"
#include "core/imaging/screenshot_thumbnail_cache.h"
#include "support/leaving_threads.h"

#include <QGuiApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv)
{
    // GLib's slice allocator has a lock of its own, which a fork taken while another thread held it
    // (a thread on its way out frees its slices there) leaves locked for good in the child: a kill
    // test's child then hangs in its first new thread. With the system allocator, whose locks the
    // fork takes care of, the child starts clean. GLib reads the setting once, before main, so the
    // binary starts again with it.
    if (qgetenv("G_SLICE") != "always-malloc") {
        qputenv("G_SLICE", "always-malloc");
        ::execv("/proc/self/exe", argv);
        std::perror("execv /proc/self/exe");
    }
    // Test discovery runs the binary outside ctest's environment; never depend on a display for it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // The pools' threads are joined first: one that ends on its own (an idle thread expiring) while
    // the leak check stops every thread can crash the check's tracer, and the process then fails
    // with no test failed. The global pool, and the pools that live as long as the process does:
    // the screenshot decodes (any screen with a screenshot) and the telemetry file's writer.
    QThreadPool::globalInstance()->waitForDone();
    vesk::ScreenshotThumbnailCache::waitForPendingDecodes();
    vesk::ProductTelemetry::waitForPendingWrites();
    // Joined is not gone: Qt's threads are detached, and a pool's thread still leaves the process
    // after its pool has let it go (here, or when a test's pool went with its owner, such as the
    // accessibility snapshots' queue). The check starts once none is left; an idle thread of a
    // pool nobody can join (one of Qt's own) leaves when it expires. The same holds for the threads
    // of every QML engine a test made and let go (its type loader's, its image reader's): a screen
    // test's last engine goes with its test, and its threads may still be on their way out.
    const QStringList leavingThreads{QStringLiteral("Thread (pooled)"), QStringLiteral("com.vesk.ax-snapshot"),
                                     QStringLiteral("com.vesk.telemetry"), QStringLiteral("QQmlThread"),
                                     QStringLiteral("QQuickPixmapReader")};
    if (!vesk::test::waitUntilThreadsHaveLeft(leavingThreads))
        std::fprintf(stderr, "pool threads still running before the leak check: %s\n",
                     qPrintable(vesk::test::threadNames().join(QStringLiteral(", "))));
#if defined(__SANITIZE_ADDRESS__)
    // Look for leaks now, once every test and fixture is gone, rather than at exit. Tearing the
    // application down stops Qt's network thread without running the calls still queued to it, so
    // a reply deleted just before exit strands that thread's side of it (a leak inside Qt that
    // depends on scheduling, not on our code). Whatever the tests leaked is unreachable already
    // and is reported the same; the check at exit is then skipped.
    __lsan_do_leak_check();
#endif
    return result;
}
