#include "core/insights/session_analysis_reader.h"

#include "core/base/json.h"
#include "core/capture/recording_session.h"

#include <QDir>

namespace vesk {

SessionAnalysisFiles::SessionAnalysisFiles(QString analysisDirectory)
    : directory_(std::move(analysisDirectory))
{
}

std::optional<QString> SessionAnalysisFiles::fileName(const QString& sessionId)
{
    if (!RecordingSession::isRecordingName(sessionId))
        return std::nullopt;
    return QStringLiteral("session_") + sessionId + QStringLiteral(".json");
}

std::optional<QString> SessionAnalysisFiles::analysisFile(const QString& sessionId) const
{
    const std::optional<QString> name = fileName(sessionId);
    if (!name)
        return std::nullopt;
    return QDir(directory_).filePath(*name);
}

std::optional<SessionAnalysis> SessionAnalysisFiles::readAnalysis(const QString& sessionId) const
{
    const std::optional<QString> path = analysisFile(sessionId);
    if (!path)
        return std::nullopt;
    const std::optional<QByteArray> bytes = JsonFile::readFile(*path);
    if (!bytes)
        return std::nullopt;
    try {
        return SessionAnalysis::decode(*bytes, DateEncoding::iso8601);
    } catch (const DecodeError&) {
        // The session store reports its own damaged files; a reader leaves the session out.
        return std::nullopt;
    }
}

} // namespace vesk
