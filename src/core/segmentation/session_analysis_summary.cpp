#include "core/segmentation/session_analysis_summary.h"

#include "core/base/json.h"
#include "core/base/json_tree.h"
#include "core/base/log.h"
#include "core/capture/recording_session.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>


namespace vesk {

namespace {

const QString summaryLogTag = QStringLiteral("AnalysisSummary");
constexpr DateEncoding summaryDates = DateEncoding::iso8601;

SessionAnalysisSummary historyPart(const SessionAnalysis& analysis)
{
    SessionAnalysisSummary s;
    s.sessionId = analysis.sessionId;
    s.analyzedAt = analysis.analyzedAt;
    s.appUsage = analysis.appUsage;
    s.pendingActions = analysis.pendingActions;
    s.decisions = analysis.decisions;
    s.sessionNarrative = analysis.sessionNarrative;
    s.sessionCoreGoal = analysis.sessionCoreGoal;
    s.projectID = analysis.projectID;
    return s;
}

QByteArray fingerprintOf(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QJsonObject summaryJson(const SessionAnalysisSummary& s)
{
    QJsonObject usage;
    for (auto it = s.appUsage.constBegin(); it != s.appUsage.constEnd(); ++it)
        usage.insert(it.key(), *it);
    QJsonArray tasks;
    for (const SessionAnalysisSummary::Task& task : s.tasks)
        tasks.append(QJsonObject{{QStringLiteral("name"), task.name}, {QStringLiteral("steps"), task.steps}});
    QJsonObject object{{QStringLiteral("sessionId"), s.sessionId},
                       {QStringLiteral("analyzedAt"), dates::toJson(s.analyzedAt, summaryDates)},
                       {QStringLiteral("appUsage"), usage},
                       {QStringLiteral("tasks"), tasks}};
    if (s.pendingActions)
        object.insert(QStringLiteral("pendingActions"), PendingAction::listToJson(*s.pendingActions, summaryDates));
    if (s.decisions) {
        QJsonArray decisions;
        for (const SuggestionDecision& decision : *s.decisions)
            decisions.append(decision.toJson(summaryDates));
        object.insert(QStringLiteral("decisions"), decisions);
    }
    json::insertIfPresent(object, QStringLiteral("sessionNarrative"), s.sessionNarrative);
    json::insertIfPresent(object, QStringLiteral("sessionCoreGoal"), s.sessionCoreGoal);
    json::insertIfPresent(object, QStringLiteral("projectID"), s.projectID);
    json::insertIfPresent(object, QStringLiteral("aiCompleted"), s.aiCompleted);
    return object;
}

SessionAnalysisSummary summaryFromTree(const jsontree::Value& object, bool whole)
{
    using namespace jsontree;
    SessionAnalysisSummary s;
    s.whole = whole;
    s.sessionId = requiredString(object, "sessionId");
    s.analyzedAt = requiredDate(object, "analyzedAt", summaryDates);
    requiredObject(object, "appUsage").forEachMember([&](const QString& app, const Value& frames) {
        const auto count = frames.isNumber() ? frames.integer() : std::nullopt;
        if (!count)
            throw DecodeError("wrong type for an application of \"appUsage\"");
        s.appUsage.insert(app, *count);
    });
    requiredArray(object, "tasks").forEachElement([&](const Value& task) {
        const Value t = asObject(task, "tasks");
        s.tasks.append({requiredString(t, "name"), qsizetype(requiredInt(t, "steps"))});
    });
    if (const auto cards = optionalArray(object, "pendingActions"))
        s.pendingActions = PendingAction::listFromJson(*cards, summaryDates);
    if (const auto decisions = optionalArray(object, "decisions"))
        s.decisions = SuggestionDecision::listFromJson(*decisions, summaryDates);
    s.sessionNarrative = optionalString(object, "sessionNarrative");
    s.sessionCoreGoal = optionalString(object, "sessionCoreGoal");
    s.projectID = optionalString(object, "projectID");
    s.aiCompleted = optionalBool(object, "aiCompleted");
    return s;
}

// Nanoseconds since 1970 and inode numbers do not fit a JSON number that every reader reads
// exactly (a double): they are stored as decimal texts.
QString wholeNumberText(qint64 value)
{
    return QString::number(value);
}

qint64 wholeNumber(const jsontree::Value& object, const char* key)
{
    bool ok = false;
    const qint64 value = jsontree::requiredString(object, key).toLongLong(&ok);
    if (!ok)
        throw DecodeError(std::string("no whole number for key \"") + key + "\"");
    return value;
}

// A summary file as read, before it is known to match the analysis.
struct Stored {
    FileStamp stamp;
    QByteArray fingerprint;
    qint64 madeAt = 0;
    std::optional<SessionAnalysisSummary> summary; // none: the analysis was unreadable
};

std::optional<Stored> readStored(const QString& path)
{
    const std::optional<QByteArray> bytes = JsonFile::readFile(path);
    if (!bytes)
        return std::nullopt;
    try {
        using namespace jsontree;
        const Tree tree(*bytes);
        const Value root = tree.root();
        if (!root.isObject())
            return std::nullopt;
        const Value file = requiredObject(root, "analysisFile");
        Stored stored;
        stored.stamp = {wholeNumber(file, "inode"), wholeNumber(file, "size"), wholeNumber(file, "modifiedNanoseconds")};
        stored.fingerprint = requiredString(file, "sha256").toLatin1();
        stored.madeAt = wholeNumber(root, "madeAt");
        if (const auto summary = optionalObject(root, "summary"))
            stored.summary = summaryFromTree(*summary, requiredBool(root, "whole"));
        return stored;
    } catch (const DecodeError&) {
        // Made again from the analysis, and replaced.
        return std::nullopt;
    }
}

SessionAnalysisSummaries::Read readOf(const std::optional<SessionAnalysisSummary>& summary)
{
    using Status = SessionAnalysisSummaries::Read::Status;
    return {summary ? Status::ok : Status::unreadable, summary, std::nullopt};
}

} // namespace

SessionAnalysisSummary SessionAnalysisSummary::of(const SessionAnalysis& analysis)
{
    SessionAnalysisSummary s = historyPart(analysis);
    s.whole = true;
    s.tasks.reserve(analysis.tasks.size());
    for (const TaskSegment& task : analysis.tasks)
        s.tasks.append({task.taskName, task.steps.size()});
    s.aiCompleted = analysis.aiCompleted;
    return s;
}

SessionAnalysisSummary SessionAnalysisSummary::ofHistory(const SessionAnalysis& history)
{
    return historyPart(history);
}

namespace SessionAnalysisSummaries {

std::optional<QString> summaryPath(const QString& analysisFolder, const QString& sessionId)
{
    // Only the recorder's own form of id can never name a path outside the analysis folder.
    if (!RecordingSession::isRecordingName(sessionId))
        return std::nullopt;
    return QDir(analysisFolder).filePath(filePrefix + sessionId + QStringLiteral(".json"));
}

std::optional<QString> analysisPath(const QString& analysisFolder, const QString& sessionId)
{
    if (!RecordingSession::isRecordingName(sessionId))
        return std::nullopt;
    return QDir(analysisFolder).filePath(QStringLiteral("session_") + sessionId + QStringLiteral(".json"));
}

QByteArray encode(const std::optional<SessionAnalysisSummary>& summary, const FileStamp& stamp, const QByteArray& fingerprint,
                  qint64 madeAt)
{
    QJsonObject root{{QStringLiteral("analysisFile"),
                      QJsonObject{{QStringLiteral("inode"), wholeNumberText(stamp.inode)},
                                  {QStringLiteral("size"), wholeNumberText(stamp.size)},
                                  {QStringLiteral("modifiedNanoseconds"), wholeNumberText(stamp.modifiedNanoseconds)},
                                  {QStringLiteral("sha256"), QString::fromLatin1(fingerprint)}}},
                     {QStringLiteral("madeAt"), wholeNumberText(madeAt)},
                     {QStringLiteral("whole"), summary && summary->whole}};
    if (summary)
        root.insert(QStringLiteral("summary"), summaryJson(*summary));
    return json::pretty(QJsonDocument(root));
}

Read read(const QString& analysisFolder, const QString& sessionId)
{
    const std::optional<QString> analysis = analysisPath(analysisFolder, sessionId);
    const std::optional<QString> summaryFile = summaryPath(analysisFolder, sessionId);
    if (!analysis || !summaryFile)
        return {};
    const std::optional<FileStamp> now = FileStamp::of(*analysis);
    if (!now)
        return {};
    std::optional<Stored> stored = readStored(*summaryFile);
    if (stored && stored->stamp != *now)
        stored.reset();
    // Changed since the summary was made, the analysis would read a later time: unless it was
    // changed within the tick in which the summary was made. Then its bytes tell.
    if (stored && now->modifiedNanoseconds < stored->madeAt)
        return readOf(stored->summary);

    const qint64 madeAt = FileStamp::coarseNow();
    QFile file(*analysis);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The stamp of the very file read: one replaced meanwhile is a newer version, whose summary
    // this is not.
    const std::optional<FileStamp> opened = FileStamp::ofDescriptor(file.handle());
    if (!opened)
        return {};
    const FileStamp stamp = *opened;
    const std::optional<QByteArray> bytes = JsonFile::readOpenFile(file);
    if (!bytes)
        return {};
    const QByteArray fingerprint = fingerprintOf(*bytes);
    if (stored && stored->stamp == stamp && stored->fingerprint == fingerprint) {
        Read same = readOf(stored->summary);
        // Made again with a later time, so that the next read need not look at the analysis.
        if (stamp.modifiedNanoseconds < madeAt)
            same.made = std::pair(*summaryFile, encode(stored->summary, stamp, fingerprint, madeAt));
        return same;
    }

    Read made;
    try {
        const jsontree::Tree tree(*bytes);
        if (!tree.root().isObject())
            throw DecodeError("not a JSON object");
        try {
            made.summary = SessionAnalysisSummary::of(SessionAnalysis::fromJson(tree.root(), summaryDates));
        } catch (const DecodeError&) {
            made.summary = SessionAnalysisSummary::ofHistory(SessionAnalysis::historyFromJson(tree.root(), summaryDates));
        }
        made.status = Read::Status::ok;
    } catch (const DecodeError&) {
        made.status = Read::Status::unreadable;
    }
    made.made = std::pair(*summaryFile, encode(made.summary, stamp, fingerprint, madeAt));
    return made;
}

bool writeFor(const QString& analysisFolder, const QString& sessionId, const SessionAnalysis& analysis,
              const QByteArray& analysisBytes, QString* error)
{
    const std::optional<QString> analysisFile = analysisPath(analysisFolder, sessionId);
    const std::optional<QString> path = summaryPath(analysisFolder, sessionId);
    const std::optional<FileStamp> stamp = analysisFile ? FileStamp::of(*analysisFile) : std::nullopt;
    if (!path || !stamp) {
        if (error)
            *error = QStringLiteral("no analysis file to summarise");
        return false;
    }
    return JsonFile::writeBytes(
        *path, encode(SessionAnalysisSummary::of(analysis), *stamp, fingerprintOf(analysisBytes), FileStamp::coarseNow()), error);
}

void writeMade(const QList<std::pair<QString, QByteArray>>& made)
{
    if (made.isEmpty())
        return;
    const QHash<qsizetype, QString> failed = JsonFile::writeManyBytes(made);
    for (auto it = failed.constBegin(); it != failed.constEnd(); ++it)
        logLine(summaryLogTag, QStringLiteral("summary not written to %1: %2").arg(made.at(it.key()).first, it.value()));
}

void remove(const QString& analysisFolder, const QString& sessionId)
{
    if (const std::optional<QString> path = summaryPath(analysisFolder, sessionId))
        QFile::remove(*path);
}

} // namespace SessionAnalysisSummaries

} // namespace vesk
