#include "support/leaving_threads.h"

#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// A pool's threads are listed by the pool's name as the kernel keeps it (cut to 15 bytes) while
// they run, and none is left once the wait after the pool's join returns: Qt's join alone leaves
// them on their way out, which is what the leak check at the end of a test run must not meet.
TEST(LeavingThreadsTest, APoolsThreadsAreGoneOnceTheWaitAfterItsJoinReturns)
{
    const QString name = QStringLiteral("com.vesk.test-leaving-pool");
    const QString kept = QStringLiteral("com.vesk.test-l");
    QThreadPool pool;
    pool.setObjectName(name);
    pool.setMaxThreadCount(4);
    QSemaphore started;
    QSemaphore release;
    for (int i = 0; i < 4; ++i) {
        pool.start([&] {
            started.release();
            release.acquire();
        });
    }
    started.acquire(4);
    EXPECT_EQ(test::threadNames().count(kept), 4);

    release.release(4);
    pool.waitForDone();
    ASSERT_TRUE(test::waitUntilThreadsHaveLeft({name}));
    EXPECT_FALSE(test::threadNames().contains(kept));
}

} // namespace
} // namespace vesk
