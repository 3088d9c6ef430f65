#pragma once

#include "core/base/clock.h"
#include "core/base/waker.h"
#include "core/segmentation/frame_analysis.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace vesk {

// The frame analyses of one pipeline run: the ones still in memory, in recording order, and the
// session's sidecar file (FrameAnalysesSidecar). While every write succeeds the file holds the
// first `persistedCount()` analyses of the run: the `trimmedCount()` moved out of memory, then
// copies of the oldest ones memory still holds. During a live run (`keepSoon`) an analysis reaches
// the file within `keepInterval` of its arrival, so that a process killed mid-way loses only the
// last few seconds of analyses, not the minute its window waits for.
// Main thread only; the file work runs on `pool`, one write at a time.
class FrameAnalysisBuffer {
public:
    static constexpr std::chrono::seconds keepInterval{5};

    explicit FrameAnalysisBuffer(QThreadPool& pool, Clock& clock = systemClock());
    ~FrameAnalysisBuffer();

    const QList<FrameAnalysis>& frames() const { return frames_; }
    int trimmedCount() const { return trimmedCount_; }
    int persistedCount() const { return persistedCount_; }
    // The file's length after the last write this buffer made; 0 before the first.
    qint64 persistedBytes() const { return persistedBytes_; }
    void append(const FrameAnalysis& frame) { frames_.append(frame); }

    // Empties memory, resets the counts, forgets a pending keep and deletes the session's file
    // (none for an absent id).
    void reset(const std::optional<QString>& sessionID);

    // Writes, `keepInterval` from now, every analysis memory holds that the file does not, unless
    // such a write is already on its way. Memory keeps them.
    void keepSoon(const QString& sessionID);
    // Writes now the analyses memory holds that the file does not (after a write in flight).
    QCoro::Task<void> persistUnsaved(QString sessionID);
    // Waits for a write in flight, so that the file is as complete as it will get.
    QCoro::Task<void> settle();

    // Moves the leading analyses captured strictly before `cutoff` out of memory once the file holds
    // them (writing those it lacks first); when a check fails, changes nothing and offers them again
    // next time. Memory is trimmed only if, after the file work, the leading frame indices are
    // still those that were written (a reset meanwhile leaves memory alone).
    QCoro::Task<void> persistAndTrim(QDateTime cutoff, QString sessionID);

    // The session's whole list for finalisation: the analyses of the file that memory no longer
    // holds, followed by memory (each frame index once). `fromFile` counts those of the file;
    // `prefixLost` is set when analyses had been moved out but the file could not be read back:
    // the list then lacks them.
    struct Joined {
        QList<FrameAnalysis> frames;
        int fromFile = 0;
        bool prefixLost = false;
    };
    Joined joined(const std::optional<QString>& sessionID) const;

private:
    QThreadPool& pool_;
    Clock& clock_;
    // Tells a write still waiting on the pool that its buffer is gone, or was reset.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    QList<FrameAnalysis> frames_;
    int trimmedCount_ = 0;
    int persistedCount_ = 0;
    qint64 persistedBytes_ = 0;  // so that the next write appends to the file in place
    bool writing_ = false;  // a write is on the pool
    // The last write asked for, of this run or an ended one: the next waits for it on the pool, so
    // that an ended run's write never lands on the file after a later one (both may name the same
    // file, and the pool has more than one thread).
    QFuture<void> lastWrite_;
    // One waker for each wait on a write, each woken once (whenever a write's result was counted,
    // or the buffer is reset or goes) and then dropped from here: a waker shared by every wait and
    // woken twice before a wait resumed would call into that finished wait a second time.
    std::vector<std::shared_ptr<Waker>> waiting_;
    void wakeWaiting();
    std::optional<std::stop_source> keeping_;
};

} // namespace vesk
