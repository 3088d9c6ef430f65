#pragma once

#include "core/segmentation/session_analysis.h"

#include <QString>

#include <optional>

namespace vesk {

// Read access to the stored analysis of a recording session, as the insight store and the
// narrative report need it. The session store owns and writes these files; readers never write,
// move or repair them. Main thread.
class SessionAnalysisReader {
public:
    virtual ~SessionAnalysisReader() = default;

    // The session's analysis, or nothing when it is missing, unreadable or does not decode.
    virtual std::optional<SessionAnalysis> readAnalysis(const QString& sessionId) const = 0;
    // The file readAnalysis() reads for the session, so that a caller can tell from its stamp that
    // what it made of the analysis still holds; nothing when no file backs it (then nothing made
    // of it is known to hold, and it is read every time).
    virtual std::optional<QString> analysisFile(const QString& sessionId) const = 0;
};

// Reads "session_<id>.json" (ISO-8601 dates) from the analysis folder on every call; nothing is
// cached, so a finished analysis shows at the next read. An id that is not a recording name reads
// as missing.
class SessionAnalysisFiles final : public SessionAnalysisReader {
public:
    explicit SessionAnalysisFiles(QString analysisDirectory);

    std::optional<SessionAnalysis> readAnalysis(const QString& sessionId) const override;
    std::optional<QString> analysisFile(const QString& sessionId) const override;

    // "session_" + id + ".json"; nothing for an id that is not a recording name
    // (RecordingSession::isRecordingName), which names no file.
    static std::optional<QString> fileName(const QString& sessionId);

private:
    QString directory_;
};

} // namespace vesk
