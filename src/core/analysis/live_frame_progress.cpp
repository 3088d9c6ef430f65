#include "core/analysis/live_frame_progress.h"

namespace vesk {

int LiveFrameProgress::enqueue(const QDateTime& timestamp)
{
    timestamps_.append(timestamp);
    return static_cast<int>(timestamps_.size()) - 1;
}

void LiveFrameProgress::resolve(int position)
{
    if (position < resolvedPrefixCount_ || position >= timestamps_.size())
        return;
    resolvedPositions_.insert(position);
    for (auto it = resolvedPositions_.find(resolvedPrefixCount_); it != resolvedPositions_.end();
         it = resolvedPositions_.find(resolvedPrefixCount_)) {
        resolvedPositions_.erase(it);
        ++resolvedPrefixCount_;
    }
}

int LiveFrameProgress::targetCount(const QDateTime& before) const
{
    int count = 0;
    for (const QDateTime& time : timestamps_) {
        if (!(time < before))
            break;
        ++count;
    }
    return count;
}

} // namespace vesk
