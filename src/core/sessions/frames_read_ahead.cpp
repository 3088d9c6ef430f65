#include "core/sessions/frames_read_ahead.h"

#include "core/sessions/foreground_reads.h"

#include <utility>

namespace vesk {

FramesReadAhead::FramesReadAhead(std::shared_ptr<ForegroundReads> reads)
    : reads_(std::move(reads))
{
}

void FramesReadAhead::show(const DeferredFrameAnalyses& frames)
{
    if (readerOpen())
        decodeAhead(frames);
}

std::shared_ptr<void> FramesReadAhead::openReader(const DeferredFrameAnalyses& shown)
{
    ++*readers_;
    decodeAhead(shown);
    // The token may outlive this object (a sheet closed after the store went): it holds the count.
    return std::shared_ptr<void>(nullptr, [readers = readers_](void*) { --*readers; });
}

void FramesReadAhead::decodeAhead(const DeferredFrameAnalyses& frames)
{
    if (frames.isEmpty())
        return;
    // Behind any read the user waits for (the selection's own read, a screen's direct read); a
    // list decoded already returns at once.
    reads_->startInBackground([frames] {
        frames.list();
        return false;
    });
}

} // namespace vesk
