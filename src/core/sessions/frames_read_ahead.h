#pragma once

#include "core/segmentation/session_analysis.h"

#include <memory>

namespace vesk {

class ForegroundReads;

// The shown recording's frames, decoded off the main thread ahead of the readers that want them
// whole (the detail sheet's report and playback), and only while such a reader is open. Without
// one nothing needs them: the timeline and the work metrics read the frames' outline, so the
// recording selected at start (about 1.5 MB of decoded frames for a day of recording) stays
// undecoded until its sheet opens, and a reader asking meanwhile decodes it then. Holds no
// frames itself. Main thread.
class FramesReadAhead {
public:
    explicit FramesReadAhead(std::shared_ptr<ForegroundReads> reads);

    // The frames now shown: decoded ahead at once while a reader is open.
    void show(const DeferredFrameAnalyses& frames);
    // Marks a reader of the whole frames as open until the token is dropped; `shown`, the frames
    // shown now, are decoded ahead, and so is each list shown while the token is held.
    [[nodiscard]] std::shared_ptr<void> openReader(const DeferredFrameAnalyses& shown);
    bool readerOpen() const { return *readers_ > 0; }

private:
    void decodeAhead(const DeferredFrameAnalyses& frames);

    std::shared_ptr<ForegroundReads> reads_;
    std::shared_ptr<int> readers_ = std::make_shared<int>(0); // shared with the readers' tokens
};

} // namespace vesk
