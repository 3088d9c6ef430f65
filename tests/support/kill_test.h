#pragma once

#include "support/leaving_threads.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace vesk::test {

// Ends this process at once with SIGKILL, the way a crash or a power cut ends the application:
// nothing is flushed, no destructor runs.
[[noreturn]] inline void killNow()
{
    ::raise(SIGKILL);
    std::abort();
}

// Runs `act` in a child forked from the test and expects the child to die by killNow(), which
// `act` calls at the moment under test with its stores still open (a store closed in order would
// flush its writes, which a kill never lets happen). What the files hold afterwards is what the
// next start finds. The child starts from a copy of the test's memory without its threads, so
// `act` opens its own stores (a store of the test would wait for a writer thread that is not
// there). A child that fails before the kill exits instead, and the expectation fails. The fork
// waits until the test's other threads sleep: one still at work (a pool's job posting its result
// to the main thread, a writer, a thread leaving) may hold a lock the child would then find held
// for good.
inline void expectKilledIn(const std::function<void()>& act)
{
    if (!waitUntilOtherThreadsSleep())
        std::fprintf(stderr, "threads still running before the fork: %s\n", qPrintable(threadNames().join(QStringLiteral(", "))));
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(act(), ::testing::KilledBySignal(SIGKILL), "");
}

} // namespace vesk::test
