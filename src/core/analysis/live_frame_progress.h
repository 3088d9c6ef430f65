#pragma once

#include <QDateTime>
#include <QList>

#include <set>

namespace vesk {

// Which live frames of a run have been analysed, kept as a contiguous resolved prefix, so that a
// minute window is synthesised only once every frame captured before its end has a result. Frames
// are identified by their position: the order in which they were registered, counted from 0.
// A plain value; main thread only.
class LiveFrameProgress {
public:
    LiveFrameProgress() = default;

    // Registers one live frame captured at `timestamp`; returns its position.
    int enqueue(const QDateTime& timestamp);
    // Marks the frame at `position` analysed. Results may arrive in any order; positions already
    // counted or never registered change nothing.
    void resolve(int position);
    // The number of frames a window ending at `before` waits for: the leading frames captured
    // strictly earlier than `before`, in registration order (the walk stops at the first later one).
    int targetCount(const QDateTime& before) const;
    bool isReady(int targetCount) const { return resolvedPrefixCount_ >= targetCount; }

    int resolvedPrefixCount() const { return resolvedPrefixCount_; }
    int registeredCount() const { return static_cast<int>(timestamps_.size()); }

private:
    QList<QDateTime> timestamps_;
    std::set<int> resolvedPositions_; // analysed positions beyond the prefix
    int resolvedPrefixCount_ = 0;
};

} // namespace vesk
