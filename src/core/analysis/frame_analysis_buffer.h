#pragma once

#include "core/segmentation/frame_analysis.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <memory>

namespace vesk {

// The frame analyses of one pipeline run: the ones still in memory, in recording order, and how
// many earlier ones were moved to the session's sidecar file (FrameAnalysesSidecar). While every
// move succeeds the file holds exactly the first `trimmedCount()` analyses and memory the rest.
// Main thread only; the file work of a move runs on `pool`.
class FrameAnalysisBuffer {
public:
    explicit FrameAnalysisBuffer(QThreadPool& pool) : pool_(pool) {}

    const QList<FrameAnalysis>& frames() const { return frames_; }
    int trimmedCount() const { return trimmedCount_; }
    void append(const FrameAnalysis& frame) { frames_.append(frame); }

    // Empties memory, resets the count and deletes the session's file (none for an absent id).
    void reset(const std::optional<QString>& sessionID);

    // Moves the leading analyses captured strictly before `cutoff` into the file when every check
    // passes; otherwise changes nothing and offers them again next time. Memory is trimmed only if,
    // after the file work, the count and the leading frame indices are still those that were
    // written (a reset meanwhile leaves memory alone).
    QCoro::Task<void> persistAndTrim(QDateTime cutoff, QString sessionID);

    // The session's whole list for finalisation: the persisted prefix followed by memory, with a
    // frame index that both hold kept once (from the file). `prefixLost` is set when analyses had
    // been moved out but the file could not be read back: the list then lacks them.
    struct Joined {
        QList<FrameAnalysis> frames;
        int fromFile = 0;
        bool prefixLost = false;
    };
    Joined joined(const std::optional<QString>& sessionID) const;

private:
    QThreadPool& pool_;
    // Tells a move still waiting on the pool that its buffer is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    QList<FrameAnalysis> frames_;
    int trimmedCount_ = 0;
};

} // namespace vesk
