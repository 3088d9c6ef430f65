#pragma once

#include "core/capture/capture_frame.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace vesk {

// The frames of the running recording and their manifest file "frames.json" (a compact JSON array
// of frames, ISO-8601 whole-second dates) in the recording's folder. Frames stay in memory until a
// background flush has written and read back at least 128 of them; at stop a forced flush
// completes the file and the read-back yields the recording's frame list.
//
// Every write replaces the file atomically, and all reads and writes of one folder are serialised,
// so the forced flush at stop waits for a background write that is still running. Main thread,
// except the background write, which runs on the shared thread pool with copies of its inputs.
class FramesManifest final {
public:
    static constexpr qint64 framesManifestFlushThreshold = 128;
    static QString fileName() { return QStringLiteral("frames.json"); }

    FramesManifest();
    ~FramesManifest();

    // A new recording: nothing in memory or on record, in-flight results ignored.
    void reset();
    void append(CaptureFrame frame);

    const QList<CaptureFrame>& frames() const;
    qint64 framesBase() const;
    qint64 framesPersistedCount() const;
    bool framesFlushInFlight() const;
    quint64 framesFlushGeneration() const;
    qint64 total() const { return framesBase() + frames().size(); }

    // After each new frame: starts a background flush into `sessionDir` once 128 are pending.
    void flushIfNeeded(const QString& sessionDir);
    // force false: a background flush request; force true: the synchronous completing write.
    void flush(const QString& sessionDir, bool force);
    // Empties the state after a stop.
    void clear();

    // The complete frame list at stop: the file, or the file's prefix joined with the frames in
    // memory beyond it, or the in-memory frames alone when the file cannot be read.
    QList<CaptureFrame> readBackPersistedFrames(const QString& sessionDir, const QList<CaptureFrame>& fallback,
                                                qint64 expectedTotal) const;

    // The write of one background flush (any thread): true only when the file then holds exactly
    // `expectedCount` frames followed by `newFrames`, verified by reading it back. Writes nothing
    // when the folder no longer exists, or when `stillWanted` (asked under the folder's lock) says
    // the recording has ended.
    static bool backgroundWrite(const QString& sessionDir, qint64 expectedCount, const QList<CaptureFrame>& newFrames,
                                const std::function<bool()>& stillWanted = {});

private:
    struct State;
    void enqueueFlush(const QString& sessionDir);

    std::shared_ptr<State> state_;
};

} // namespace vesk
