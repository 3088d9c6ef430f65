#pragma once

#include "core/capture/capture_frame.h"
#include "core/capture/recording_session.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

class RecordingManager;
class SessionStore;

// Closes at start the recordings whose process ended without their stop (a crash, a power cut, a
// kill). Such a recording leaves its folder under `captures` (its screenshots, a frames manifest
// that holds only the frames flushed so far, the live analysis's sidecar of frame analyses) and no
// entry in the session index, which only a stop writes. Each is rebuilt from those files, its
// manifest completed, and listed in the index as an unanalysed recording with the span its files
// show, so that the analysis of stored recordings takes it up (at once at launch when a model is
// set up, or when the user asks from History) and finds its suggestions again.
//
// Main thread. The store and the recording manager must outlive the closer.
class UnfinishedRecordingCloser final {
public:
    // One recording as its folder shows it.
    struct Recovered {
        RecordingSession session;
        QList<CaptureFrame> frames;  // the complete list, oldest first, as the manifest now holds it
        bool manifestCompleted = true;  // false: frames beyond the manifest could not be written to it
    };

    struct Outcome {
        QList<RecordingSession> closed;  // newest first
        // Why the index holding them could not be saved (they are listed for this run and closed
        // again at the next start); empty when it was.
        QString saveFailure;
    };

    UnfinishedRecordingCloser(SessionStore& sessions, const RecordingManager& recording, QString capturesDirectory);

    // Once, after the index has been read: every folder under `captures` named like a recording,
    // neither in the index nor being recorded, is closed and listed.
    Outcome closeUnfinished();

    // Rebuilds the recording of `folder` (its name must be a recording name): the manifest's frames
    // and, after them, one frame per later screenshot or frame analysis of the sidecar (dated by
    // the analysis, else by the screenshot's file time, never before the frame it follows; in the
    // window its analysis names, else in the last window known before it), which are appended to
    // the manifest. Starts at the time its name says; ends at its last frame.
    static std::optional<Recovered> recover(const QString& folder);

private:
    SessionStore& sessions_;
    const RecordingManager& recording_;
    QString capturesDirectory_;
};

} // namespace vesk
