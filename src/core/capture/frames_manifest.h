#pragma once

#include "core/capture/capture_frame.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// The frames of the running recording and their manifest file "frames.json" (a compact JSON array
// of frames, ISO-8601 whole-second dates) in the recording's folder. Frames stay in memory until a
// background flush has written and checked them: one starts once 128 wait, or once the oldest
// waiting frame is `framesManifestFlushInterval` old, so that a process killed mid-way loses no
// more than the last few seconds; at stop the file is completed and read back, and that list is
// the recording's frame list.
//
// A flush of 128 frames replaces the file atomically. One of the few frames a time bound sends
// is appended in place (the closing bracket overwritten by the frames and a new one), so that
// frequent flushes never copy and rewrite a long recording's whole file; a write that falls short
// puts the old end back, and a file that a kill cut short inside such an append is cut back to
// its last whole frame by `readFileRepairingEnd`. A flush costs in proportion to the frames it adds, not
// to the frames on disk: the manifest remembers how many frames the file holds and its length, so
// the new frames are spliced in before the closing bracket (the old bytes are copied by the kernel,
// never decoded), and the check after a write reads only the file's length and the frames just
// added. A file whose length is not the remembered one was changed behind our back and is read in
// full, as before. All reads and writes of one folder are serialised.
//
// Main thread, except the writes and the read-back, which run on the shared thread pool with copies
// of their inputs.
class FramesManifest final {
public:
    static constexpr qint64 framesManifestFlushThreshold = 128;
    // How long a frame may wait in memory, counted from its capture time, before a flush.
    static constexpr qint64 framesManifestFlushIntervalSeconds = 5;
    static QString fileName() { return QStringLiteral("frames.json"); }

    // What one write achieved: whether the file then holds exactly the frames asked for, and its
    // length in bytes.
    struct WriteResult {
        bool ok = false;
        qint64 bytes = 0;
        QString error;  // why the file could not be written (the writer's cause); empty otherwise
    };

    FramesManifest();
    ~FramesManifest();

    // A new recording: nothing in memory or on record, in-flight results ignored.
    void reset();
    void append(CaptureFrame frame);

    const QList<CaptureFrame>& frames() const;
    qint64 framesBase() const;
    qint64 framesPersistedCount() const;
    // Length of the file after the last write that this manifest made or checked; 0 before the first.
    qint64 persistedBytes() const;
    bool framesFlushInFlight() const;
    quint64 framesFlushGeneration() const;
    qint64 total() const { return framesBase() + frames().size(); }

    // After each new frame, and now and then while recording: starts a background flush into
    // `sessionDir` once 128 are pending, or, given the time `now`, once the oldest pending frame was
    // captured `framesManifestFlushIntervalSeconds` or more before it.
    void flushIfNeeded(const QString& sessionDir, const std::optional<QDateTime>& now = std::nullopt);
    // force false: a background flush request; force true: the completing write, synchronous on the
    // calling thread (the stop uses finishRecording instead).
    void flush(const QString& sessionDir, bool force);
    // Empties the state after a stop.
    void clear();
    // Why the last background write could not write the file, once; none when none failed since.
    std::optional<QString> takeWriteFailure();

    // The complete frame list at stop: the file, or the file's prefix joined with the frames in
    // memory beyond it, or the in-memory frames alone when the file cannot be read. Decodes the
    // whole file on the calling thread.
    QList<CaptureFrame> readBackPersistedFrames(const QString& sessionDir, const QList<CaptureFrame>& fallback,
                                                qint64 expectedTotal) const;

    // What the file of `sessionDir` holds now (any thread, under the folder's lock): none when
    // there is no file, it cannot be read or decoded, or it is a link (RecordingFolder).
    static std::optional<QList<CaptureFrame>> readFile(const QString& sessionDir);
    // The same for a recording whose process ended without its stop: a file that ends inside an
    // append (the process was killed while it wrote) is first cut back, atomically, to the last
    // frame it holds whole. None when the file is missing, cannot be repaired, holds no whole frame
    // (an append always follows one), or is damaged elsewhere, and when the file is a link.
    static std::optional<QList<CaptureFrame>> readFileRepairingEnd(const QString& sessionDir);

    // The stop of the recording without blocking the calling (main) thread: the state is emptied at
    // once (a new recording may start while this runs); then a background flush still running is
    // waited for, the file is completed with the frames that were in memory and read back, on the
    // shared thread pool. The result is the recording's complete frame list, as
    // readBackPersistedFrames gives it. Nothing of this object is touched after the first
    // suspension, so it may be destroyed meanwhile.
    QCoro::Task<QList<CaptureFrame>> finishRecording(QString sessionDir);

    // One background write (any thread): `newFrames` appended to the `expectedCount` frames of the
    // file, whose length was `expectedBytes` after the last write (0 when unknown). ok only when the
    // file then holds exactly those frames, checked on its length and its last frames.
    // Writes nothing when the folder no longer exists, or when `stillWanted` (asked under the
    // folder's lock) says the recording has ended.
    // `inPlace` appends to the file itself when it is as the last write left it (else it is
    // replaced as always).
    static WriteResult backgroundWrite(const QString& sessionDir, qint64 expectedCount, qint64 expectedBytes,
                                       const QList<CaptureFrame>& newFrames,
                                       const std::function<bool()>& stillWanted = {}, bool inPlace = false);

private:
    struct State;
    void enqueueFlush(const QString& sessionDir, bool dueByTime);

    std::shared_ptr<State> state_;
};

} // namespace vesk
