#pragma once

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vesk {

// Hands the heap's freed pages back to the system. glibc keeps the peak of a large read or fold in
// its arena for the life of the process; after such work, call this so resident memory falls again.
inline void releaseFreedHeap()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Releases the freed heap when the scope ends, whichever way it is left.
struct ReleaseFreedHeap {
    ReleaseFreedHeap() = default;
    ReleaseFreedHeap(const ReleaseFreedHeap&) = delete;
    ReleaseFreedHeap& operator=(const ReleaseFreedHeap&) = delete;
    ~ReleaseFreedHeap() { releaseFreedHeap(); }
};

} // namespace vesk
