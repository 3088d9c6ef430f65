#pragma once

#include "support/test_helpers.h"

#include <QStringList>

#include <chrono>

namespace vesk::test {

// The names of this process's threads as the kernel shows them (cut to 15 bytes), one per thread.
QStringList threadNames();

// Qt starts its threads detached: a pool's waitForDone() (or its destructor) returns once the
// pool's threads have run their last job, and each thread then leaves the process on its own a
// moment later. Runs the event loop until no thread named one of `names` is left in the process
// (each name compared as the kernel keeps it); returns whether that came before the guard ran out.
// Qt names a pool's threads after the pool, "Thread (pooled)" for a pool without a name.
bool waitUntilThreadsHaveLeft(const QStringList& names, std::chrono::milliseconds timeout = waitGuard);

// Runs the event loop until every other thread of the process sleeps (none running, none in a
// write or on its way out), or the guard runs out; returns which. A fork taken while another thread
// was inside a lock (the main thread's event queue while it posted there, the allocator's, the
// thread registry's while it left) leaves that lock held for good in the child, whose first use of
// it then never returns.
bool waitUntilOtherThreadsSleep(std::chrono::milliseconds timeout = waitGuard);

} // namespace vesk::test
