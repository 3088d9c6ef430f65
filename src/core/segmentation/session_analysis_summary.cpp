#include "core/segmentation/session_analysis_summary.h"

#include "core/base/json.h"
#include "core/base/json_tree.h"
#include "core/base/log.h"
#include "core/capture/recording_session.h"
#include "core/vision/frame_state.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>

#include <algorithm>
#include <charconv>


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

// Which analysis file a side file was made from, and when: its "analysisFile" and "madeAt".
QJsonObject madeFromJson(const FileStamp& stamp, const QByteArray& fingerprint, qint64 madeAt)
{
    return {{QStringLiteral("analysisFile"),
             QJsonObject{{QStringLiteral("inode"), wholeNumberText(stamp.inode)},
                         {QStringLiteral("size"), wholeNumberText(stamp.size)},
                         {QStringLiteral("modifiedNanoseconds"), wholeNumberText(stamp.modifiedNanoseconds)},
                         {QStringLiteral("sha256"), QString::fromLatin1(fingerprint)}}},
            {QStringLiteral("madeAt"), wholeNumberText(madeAt)}};
}

void readMadeFrom(const jsontree::Value& root, FileStamp& stamp, QByteArray& fingerprint, qint64& madeAt)
{
    const jsontree::Value file = jsontree::requiredObject(root, "analysisFile");
    stamp = {wholeNumber(file, "inode"), wholeNumber(file, "size"), wholeNumber(file, "modifiedNanoseconds")};
    fingerprint = jsontree::requiredString(file, "sha256").toLatin1();
    madeAt = wholeNumber(root, "madeAt");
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
        Stored stored;
        readMadeFrom(root, stored.stamp, stored.fingerprint, stored.madeAt);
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

// An outline file's text. The frames go as one text, read by a loop rather than as some 3,500 JSON
// values: "index time app frameState stateType" for each frame, frames apart by ';', the time in
// milliseconds since 1970, the application its place in "apps" (a recording has a few) and each
// state its place in "states" or "-" for none.
QByteArray outlineJson(const SessionFramesOutline& outline, const FileStamp& stamp, const QByteArray& fingerprint, qint64 madeAt)
{
    QJsonObject root = madeFromJson(stamp, fingerprint, madeAt);
    root.insert(QStringLiteral("frames"), QJsonObject{{QStringLiteral("begin"), wholeNumberText(outline.framesBegin)},
                                                     {QStringLiteral("end"), wholeNumberText(outline.framesEnd)},
                                                     {QStringLiteral("count"), wholeNumberText(outline.frames.size())}});
    QHash<QString, qsizetype> places;
    QJsonArray apps;
    QJsonArray states;
    for (const FrameState state : allFrameStates)
        states.append(toRaw(state));
    const auto stateText = [](const std::optional<FrameState>& state) -> QByteArray {
        if (!state)
            return QByteArrayLiteral("-");
        return QByteArray::number(qsizetype(std::find(allFrameStates.begin(), allFrameStates.end(), *state) - allFrameStates.begin()));
    };
    QByteArray text;
    text.reserve(outline.frames.size() * 24);
    for (const FrameAnalysis& frame : outline.frames) {
        auto place = places.constFind(frame.appName);
        if (place == places.constEnd()) {
            place = places.insert(frame.appName, apps.size());
            apps.append(frame.appName);
        }
        if (!text.isEmpty())
            text += ';';
        text += QByteArray::number(frame.frameIndex) + ' ' + QByteArray::number(frame.timestamp.toMSecsSinceEpoch()) + ' '
            + QByteArray::number(*place) + ' ' + stateText(frame.frameState) + ' ' + stateText(frame.analysis.stateType);
    }
    root.insert(QStringLiteral("apps"), apps);
    root.insert(QStringLiteral("states"), states);
    root.insert(QStringLiteral("outline"), QString::fromLatin1(text));
    // Compact: read at each selection, and never by a person.
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The next space- or ';'-ended field of `text` from `at` as a whole number; "-" gives none.
std::optional<qint64> packedField(QByteArrayView text, qsizetype& at, bool dashAllowed)
{
    const char* begin = text.data() + at;
    const char* end = text.data() + text.size();
    if (dashAllowed && begin < end && *begin == '-' && (begin + 1 == end || begin[1] == ' ' || begin[1] == ';')) {
        at += 1;
        return std::nullopt;
    }
    qint64 value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop == begin)
        throw DecodeError("not a whole number in an outline");
    at += stop - begin;
    return value;
}

void packedSeparator(QByteArrayView text, qsizetype& at, char separator)
{
    if (at >= text.size() || text.at(at) != separator)
        throw DecodeError("a frame of an outline is cut short");
    ++at;
}

// The most frames a packed text of `size` bytes can hold: each is five fields of at least one
// character with a space between them, and a ';' before every frame after the first.
qsizetype packedFramesRoom(qsizetype size)
{
    constexpr qsizetype shortestFrame = 9;
    return size <= 0 ? 0 : (size + 1) / (shortestFrame + 1);
}

QList<FrameAnalysis> framesFromPacked(QByteArrayView text, const QList<QString>& apps, const QList<FrameState>& states,
                                      qsizetype count)
{
    QList<FrameAnalysis> frames;
    frames.reserve(std::min(count, packedFramesRoom(text.size())));
    qsizetype at = 0;
    const auto state = [&](std::optional<qint64> place) -> std::optional<FrameState> {
        if (!place)
            return std::nullopt;
        if (*place < 0 || *place >= states.size())
            throw DecodeError("no such state in an outline");
        return states.at(*place);
    };
    while (frames.size() < count) {
        if (!frames.isEmpty())
            packedSeparator(text, at, ';');
        FrameAnalysis& frame = frames.emplace_back();
        frame.frameIndex = *packedField(text, at, false);
        packedSeparator(text, at, ' ');
        frame.timestamp = QDateTime::fromMSecsSinceEpoch(*packedField(text, at, false), Qt::UTC);
        packedSeparator(text, at, ' ');
        const qint64 app = *packedField(text, at, false);
        if (app < 0 || app >= apps.size())
            throw DecodeError("no such application in an outline");
        frame.appName = apps.at(app);
        packedSeparator(text, at, ' ');
        frame.frameState = state(packedField(text, at, true));
        packedSeparator(text, at, ' ');
        frame.analysis.stateType = state(packedField(text, at, true));
    }
    if (at != text.size())
        throw DecodeError("more frames in an outline than it counts");
    return frames;
}

} // namespace

namespace SessionAnalysisSummaries {

SessionFramesOutline::Stored decodeOutline(const jsontree::Value& root)
{
    using namespace jsontree;
    SessionFramesOutline::Stored outline;
    const Value range = requiredObject(root, "frames");
    outline.framesBegin = wholeNumber(range, "begin");
    outline.framesEnd = wholeNumber(range, "end");
    outline.count = wholeNumber(range, "count");
    if (outline.count < 0)
        throw DecodeError("a negative count of frames in an outline");
    QList<QString> apps;
    requiredArray(root, "apps").forEachElement([&](const Value& app) {
        if (!app.isString())
            throw DecodeError("not an application in an outline");
        apps.append(app.string());
    });
    QList<FrameState> states;
    requiredArray(root, "states").forEachElement([&](const Value& raw) {
        const std::optional<FrameState> state = raw.isString() ? frameStateFromRaw(raw.string()) : std::nullopt;
        if (!state)
            throw DecodeError("not a frame state in an outline");
        states.append(*state);
    });
    const std::optional<Value> packed = root.member("outline");
    if (!packed || !packed->isString())
        throw DecodeError("no frames in an outline");
    // The text as it stands between its quotes: the packed form needs no escapes.
    const QByteArrayView quoted = packed->text();
    QByteArray text(quoted.data() + 1, quoted.size() - 2);
    if (text.contains('\\'))
        throw DecodeError("an escape in the frames of an outline");
    // A damaged count must not size anything: it can state more frames than the text can hold.
    if (outline.count > packedFramesRoom(text.size()))
        throw DecodeError("more frames counted than an outline holds");
    outline.frames = [text = std::move(text), apps = std::move(apps), states = std::move(states), count = outline.count] {
        return framesFromPacked(text, apps, states, count);
    };
    return outline;
}

} // namespace SessionAnalysisSummaries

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
    QJsonObject root = madeFromJson(stamp, fingerprint, madeAt);
    root.insert(QStringLiteral("whole"), summary && summary->whole);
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
    const qint64 madeAt = FileStamp::coarseNow();
    const QByteArray fingerprint = fingerprintOf(analysisBytes);
    // The frames' outline needs where their array stands in the bytes written; one not written is
    // made again by the next read of the analysis.
    const std::optional<QString> outline = outlinePath(analysisFolder, sessionId);
    QFile::remove(*outline);
    try {
        const jsontree::Tree tree(analysisBytes);
        const jsontree::Value frames = jsontree::requiredArray(tree.root(), "frameAnalyses");
        SessionFramesOutline made;
        made.framesBegin = frames.text().data() - analysisBytes.constData();
        made.framesEnd = made.framesBegin + frames.text().size();
        // Read back from the bytes, so that it is what a read of the file finds (whole seconds).
        made.frames.reserve(frames.size());
        frames.forEachElement([&](const jsontree::Value& v) { made.frames.append(FrameAnalysis::outlineFromJson(v, summaryDates)); });
        if (QString outlineError; !JsonFile::writeBytes(*outline, outlineJson(made, *stamp, fingerprint, madeAt), &outlineError))
            logLine(summaryLogTag, QStringLiteral("outline not written to %1: %2").arg(*outline, outlineError));
    } catch (const DecodeError& e) {
        logLine(summaryLogTag, QStringLiteral("no outline for %1: %2").arg(*outline, QString::fromUtf8(e.what())));
    }
    return JsonFile::writeBytes(*path, encode(SessionAnalysisSummary::of(analysis), *stamp, fingerprint, madeAt), error);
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
    if (const std::optional<QString> path = outlinePath(analysisFolder, sessionId))
        QFile::remove(*path);
}

std::optional<QString> outlinePath(const QString& analysisFolder, const QString& sessionId)
{
    if (!RecordingSession::isRecordingName(sessionId))
        return std::nullopt;
    return QDir(analysisFolder).filePath(outlinePrefix + sessionId + QStringLiteral(".json"));
}

std::optional<SessionFramesOutline::Stored> readOutline(const QString& analysisFolder, const QString& sessionId,
                                                        const FileStamp& stamp, const QByteArray& analysisBytes, qint64* madeAtOut)
{
    const std::optional<QString> path = outlinePath(analysisFolder, sessionId);
    const std::optional<QByteArray> bytes = path ? JsonFile::readFile(*path) : std::nullopt;
    if (!bytes)
        return std::nullopt;
    try {
        const jsontree::Tree tree(*bytes);
        if (!tree.root().isObject())
            return std::nullopt;
        FileStamp madeFrom;
        QByteArray fingerprint;
        qint64 madeAt = 0;
        readMadeFrom(tree.root(), madeFrom, fingerprint, madeAt);
        // As for the summary: a file changed within the tick the outline was made in is told by its bytes.
        if (madeFrom != stamp || (stamp.modifiedNanoseconds >= madeAt && fingerprint != fingerprintOf(analysisBytes)))
            return std::nullopt;
        SessionFramesOutline::Stored outline = decodeOutline(tree.root());
        if (outline.framesBegin < 0 || outline.framesEnd <= outline.framesBegin || outline.framesEnd > analysisBytes.size()
            || analysisBytes.at(outline.framesBegin) != '[' || analysisBytes.at(outline.framesEnd - 1) != ']')
            return std::nullopt;
        if (madeAtOut)
            *madeAtOut = madeAt;
        return outline;
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

std::optional<std::pair<QString, QByteArray>> outlineFile(const QString& analysisFolder, const QString& sessionId,
                                                          const SessionFramesOutline& outline, const FileStamp& stamp,
                                                          const QByteArray& analysisBytes, qint64 madeAt)
{
    const std::optional<QString> path = outlinePath(analysisFolder, sessionId);
    if (!path)
        return std::nullopt;
    return std::pair(*path, outlineJson(outline, stamp, fingerprintOf(analysisBytes), madeAt));
}

} // namespace SessionAnalysisSummaries

} // namespace vesk
