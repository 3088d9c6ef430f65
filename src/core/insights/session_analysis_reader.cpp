#include "core/insights/session_analysis_reader.h"

#include "core/base/json.h"
#include "core/capture/recording_session.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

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

std::optional<SessionAnalysis> SessionAnalysisFiles::readAnalysis(const QString& sessionId) const
{
    const std::optional<QString> name = fileName(sessionId);
    if (!name)
        return std::nullopt;
    QFile file(QDir(directory_).filePath(*name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(JsonFile::readOpenFile(file).value_or(QByteArray()));
    if (!document.isObject())
        return std::nullopt;
    try {
        return SessionAnalysis::fromJson(document.object(), DateEncoding::iso8601);
    } catch (const DecodeError&) {
        // The session store reports its own damaged files; a reader leaves the session out.
        return std::nullopt;
    }
}

} // namespace vesk
