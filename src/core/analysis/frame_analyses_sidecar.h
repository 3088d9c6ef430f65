#pragma once

#include "core/segmentation/frame_analysis.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The file "frameAnalyses.incremental.json" in a recording's folder under `captures`: the frame
// analyses of a long live recording moved out of memory, as one JSON array in session order with
// whole-second ISO-8601 dates. Every operation is synchronous file work; callers run `append` off
// the main thread. Log lines carry the tag "[Vesk][LIVE]".
class FrameAnalysesSidecar {
public:
    FrameAnalysesSidecar() = delete;

    static const QString fileName; // "frameAnalyses.incremental.json"
    static const QString logTag;   // "Vesk][LIVE", shared with the run's frame-analysis buffer

    // The file of a session; empty when the identifier is not a recording name
    // (RecordingSession::isRecordingName), so no file operation ever happens for it.
    static QString path(const QString& sessionID);

    // Appends `slice` after the `expectedTrimmedCount` analyses the file must already hold (0: no
    // file yet), replacing the file atomically, then reads it back and checks the count and the
    // frame indices of the slice. True only when all of that passed. An empty slice is true.
    static bool append(const QList<FrameAnalysis>& slice, const QString& sessionID, int expectedTrimmedCount);

    // The whole persisted prefix; nothing (after a log line) when the file cannot be read or
    // decoded.
    static std::optional<QList<FrameAnalysis>> load(const QString& sessionID);
    // The same for the file at `filePath`, wherever it is.
    static std::optional<QList<FrameAnalysis>> loadFile(const QString& filePath);

    // Deletes the file; a missing file or a failure is ignored.
    static void remove(const QString& sessionID);
};

} // namespace vesk
