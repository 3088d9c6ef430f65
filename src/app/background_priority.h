#pragma once

namespace vesk {

// Makes the calling thread give way to every thread of normal priority: its nice value is raised
// to 10 (a Linux thread has its own). For long background work at start (imports, back-fills) that
// must not take the CPU from the window. A QThread priority below normal changes nothing here: for
// ordinary threads Linux has a single static priority, and only the nice value weighs. Lasts for the
// thread's life; a pool's thread keeps it for later work too, so use it on threads of one's own.
void lowerCurrentThreadPriority();

} // namespace vesk
