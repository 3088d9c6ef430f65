#pragma once

#include "core/segmentation/frame_analysis.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The file "frameAnalyses.incremental.json" in a recording's folder under `captures`: the frame
// analyses of a long live recording, as one pretty-printed JSON array in session order with
// whole-second ISO-8601 dates. It grows at its end (JsonArrayFile): an append writes its own
// analyses over the array's end and reads back only them, so that writing every analysis within
// seconds of its arrival costs what it adds over an 8-hour recording, not what the file holds.
// Every operation is synchronous file work; callers run `append` off the main thread, one at a
// time. Log lines carry the tag "[Vesk][LIVE]".
class FrameAnalysesSidecar {
public:
    FrameAnalysesSidecar() = delete;

    static const QString fileName; // "frameAnalyses.incremental.json"
    static const QString logTag;   // "Vesk][LIVE", shared with the run's frame-analysis buffer

    // The file of a session; empty when the identifier is not a recording name
    // (RecordingSession::isRecordingName), so no file operation ever happens for it.
    static QString path(const QString& sessionID);

    // What an append achieved: ok when the file then holds the slice after the analyses before it,
    // and the file's length in bytes.
    struct Appended {
        bool ok = false;
        qint64 bytes = 0;
        explicit operator bool() const { return ok; }
    };

    // Appends `slice` after the `expectedTrimmedCount` analyses the file must already hold (0: no
    // file yet). A file that still has the length the last append gave it (`expectedBytes`; 0 when
    // unknown) is appended to in place, unread; a write the disk refuses puts its old end back.
    // Any other file is read in full, its count checked, and replaced atomically with the slice
    // after its analyses. Then the file's length is checked and the slice read back from its bytes,
    // frame indices and all. An empty slice is ok; a file that is a link is refused, unread.
    static Appended append(const QList<FrameAnalysis>& slice, const QString& sessionID, int expectedTrimmedCount,
                           qint64 expectedBytes = 0);

    // Everything the file holds; nothing (after a log line) when it cannot be read or decoded, and
    // nothing when it is a link (RecordingFolder). A file that a kill cut short inside an append
    // reads as the analyses it holds whole.
    static std::optional<QList<FrameAnalysis>> load(const QString& sessionID);
    // The same for the file at `filePath`, wherever it is.
    static std::optional<QList<FrameAnalysis>> loadFile(const QString& filePath);

    // Deletes the file; a missing file or a failure is ignored.
    static void remove(const QString& sessionID);
};

} // namespace vesk
