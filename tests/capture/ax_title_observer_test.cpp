#include "core/capture/ax_title_observer.h"

#include "core/base/log.h"
#include "support/fake_platform.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(AXTitleObserverTest, FiresForEachTitleChangeUntilStopped)
{
    test::FakeWindowEvents events;
    test::FakeWindowSystem windows;
    windows.frontmost = ApplicationInfo{10, "Editor", "editor", ""};
    AXTitleObserver observer(events, windows);
    int calls = 0;
    observer.start([&] { ++calls; });
    EXPECT_TRUE(events.running);
    EXPECT_EQ(observer.currentPID(), 10);

    for (int i = 0; i < 3; ++i)
        events.emitTitle(QStringLiteral("t%1").arg(i));
    EXPECT_EQ(calls, 0);  // delivered through the event loop
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 3);

    windows.frontmost = ApplicationInfo{11, "Mail", "mail", ""};
    events.emitFrontmost(*windows.frontmost);
    QCoreApplication::processEvents();
    EXPECT_EQ(observer.currentPID(), 11);

    events.emitTitle("queued before stop");
    observer.stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(events.running);
    EXPECT_EQ(observer.currentPID(), 0);
    observer.stop();
}

TEST(AXTitleObserverTest, LogsWhenTheWindowEventsCannotBeWatched)
{
    test::FakeWindowEvents events;
    events.failStart = true;
    test::FakeWindowSystem windows;
    windows.frontmost = ApplicationInfo{10, "Editor", "editor", ""};
    LogCapture log;
    AXTitleObserver observer(events, windows);
    observer.start([] {});
    EXPECT_TRUE(log.contains("[AXTitleObserver] AXObserverCreate failed for pid=10 result=-1"));
    EXPECT_EQ(observer.currentPID(), 0);
}

} // namespace
} // namespace vesk
