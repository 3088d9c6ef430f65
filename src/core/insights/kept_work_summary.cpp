#include "core/insights/kept_work_summary.h"

#include "core/base/file_stamp.h"
#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/log.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace vesk {

namespace {

const QString kTag = QStringLiteral("Insights");

// Raised whenever the fold gives another summary for the same analyses: a file kept by an older
// fold is then folded again, not taken.
constexpr qint64 kVersion = 1;

// The summary's instants to the millisecond, so that a kept summary equals the fold it stands for.
constexpr DateEncoding kDates = DateEncoding::iso8601Fractional;

} // namespace

KeptWorkSummary::KeptWorkSummary(QString appDataDirectory)
    : path_(QDir(appDataDirectory).filePath(fileName))
{
}

KeptWorkSummary::Inputs KeptWorkSummary::inputsOf(const SessionAnalysisReader& reader,
                                                  const QList<RecordingSession>& sessions, const QString& ownerName,
                                                  const QStringList& ownerNames)
{
    Inputs inputs{ownerName, ownerNames, {}};
    FileStampDigest digest(FileStamp::coarseNow());
    for (const RecordingSession& session : sessions) {
        if (!session.hasAnalysis)
            continue;
        const std::optional<QString> file = reader.analysisFile(session.sessionId);
        if (!file)
            return inputs;
        digest.add(*file);
    }
    inputs.analyses = digest.result();
    return inputs;
}

std::optional<WorkSummary> KeptWorkSummary::take(const Inputs& inputs, const QDateTime& now) const
{
    if (!inputs.known())
        return std::nullopt;
    const JsonFile::BytesResult read = JsonFile::readBytes(path_, kTag);
    if (read.status != JsonFile::Status::ok)
        return std::nullopt; // missing, or unreadable (logged by the reader)
    const auto damaged = [this](const QString& why) {
        logLine(kTag, QStringLiteral("%1 does not read (%2); the summary is folded again").arg(path_, why));
        return std::nullopt;
    };
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return damaged(error.errorString());
    if (!document.isObject())
        return damaged(QStringLiteral("no object"));
    const QJsonObject root = document.object();
    try {
        if (json::strict::requiredInt(root, "version") != kVersion)
            return std::nullopt; // another fold's: folded again without a word
        const Inputs kept{json::strict::requiredString(root, "ownerName"),
                          json::strict::requiredStringList(root, "ownerNames"),
                          QByteArray::fromHex(json::strict::requiredString(root, "analyses").toLatin1())};
        if (kept != inputs)
            return std::nullopt;
        WorkSummary summary = WorkSummary::fromJson(json::strict::requiredObject(root, "summary"), kDates);
        summary.generatedAt = now;
        return summary;
    } catch (const DecodeError& decodeError) {
        return damaged(QString::fromUtf8(decodeError.what()));
    }
}

void KeptWorkSummary::keep(const Inputs& inputs, const WorkSummary& summary) const
{
    if (!inputs.known())
        return;
    const QJsonObject root{{QStringLiteral("version"), kVersion},
                           {QStringLiteral("ownerName"), inputs.ownerName},
                           {QStringLiteral("ownerNames"), QJsonArray::fromStringList(inputs.ownerNames)},
                           {QStringLiteral("analyses"), QString::fromLatin1(inputs.analyses.toHex())},
                           {QStringLiteral("summary"), summary.toJson(kDates)}};
    if (QString error; !JsonFile::write(path_, QJsonDocument(root), &error))
        logLine(kTag, QStringLiteral("could not write %1: %2; the next start folds the summary again").arg(path_, error));
}

} // namespace vesk
