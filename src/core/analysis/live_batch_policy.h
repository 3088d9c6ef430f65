#pragma once

#include <QDateTime>

namespace vesk {

// When a batch of live frames goes to the vision model, and whether two frames fall into different
// minute windows of a session. Pure; no state.
class LiveBatchPolicy {
public:
    LiveBatchPolicy() = delete;

    static constexpr int maxCount = 10;    // a batch with this many frames goes out at once
    static constexpr double maxWait = 5.0; // seconds the oldest frame of a batch may wait

    // `count` frames wait, the first one for `elapsed` seconds; `recordingStopped` is true only once
    // the stopped recording's queue is also empty. An empty batch never goes out; a NaN `elapsed`
    // counts as below the limit.
    static bool shouldFlush(int count, double elapsed, bool recordingStopped);

    // Whether `next` lies in a strictly later window than `first`, windows being `windowSeconds`
    // long and counted from `sessionStart`. Times before the start fall into window 0; a length that
    // is not positive (or NaN) never crosses.
    static bool crossesWindow(const QDateTime& first, const QDateTime& next, const QDateTime& sessionStart,
                              double windowSeconds);
};

} // namespace vesk
