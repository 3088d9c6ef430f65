// The session store's files as found on disk: the session index ("sessions.json"), a stored
// analysis ("analysis/session_<id>.json", and the legacy task list "tasks_<id>.json") and a day's
// decision log ("analysis/decisions_<day>.json") and the frames' outline beside an analysis
// ("analysis/outline_<id>.json"). Whatever a file holds, its decoder gives records or refuses them
// with DecodeError, and what it read survives the store's own encoding and a second decode
// unchanged. Nothing a file states sizes more than the file can hold.
#include "core/base/date_coding.h"
#include "core/base/json.h"
#include "core/base/json_tree.h"
#include "core/capture/recording_session.h"
#include "core/segmentation/session_analysis.h"
#include "core/segmentation/session_analysis_summary.h"
#include "core/segmentation/suggestion_decision.h"
#include "core/segmentation/task_segment.h"
#include "fuzz/fuzz_support.h"

#include <QJsonArray>

using namespace vesk;

namespace {

constexpr DateEncoding storeDates = DateEncoding::iso8601;

QJsonDocument writtenAndRead(const QJsonDocument& document, bool compact)
{
    return fuzz::jsonOf(compact ? document.toJson(QJsonDocument::Compact) : json::pretty(document));
}

// The index: one bad entry makes the whole list unreadable.
void sessionIndex(const QJsonArray& array)
{
    QList<RecordingSession> sessions;
    try {
        for (const QJsonValue& value : array) {
            if (!value.isObject())
                return;
            sessions.append(recordingSessionFromJson(value.toObject(), storeDates));
        }
    } catch (const DecodeError&) {
        return;
    }
    QJsonArray written;
    for (const RecordingSession& session : sessions)
        written.append(toJson(session, storeDates));
    QList<RecordingSession> again;
    for (const QJsonValue& value : writtenAndRead(QJsonDocument(written), false).array())
        again.append(recordingSessionFromJson(value.toObject(), storeDates));
    fuzz::require(again == sessions, "the session index reads back as it was read");
}

// A decision log: a record that cannot be read costs only itself.
void decisionLog(const QJsonArray& array)
{
    QList<SuggestionDecision> decisions;
    for (const QJsonValue& value : array) {
        try {
            if (value.isObject())
                decisions.append(SuggestionDecision::fromJson(value.toObject(), storeDates));
        } catch (const DecodeError&) {
        }
    }
    QJsonArray written;
    for (const SuggestionDecision& decision : decisions)
        written.append(decision.toJson(storeDates));
    QList<SuggestionDecision> again;
    for (const QJsonValue& value : writtenAndRead(QJsonDocument(written), true).array())
        again.append(SuggestionDecision::fromJson(value.toObject(), storeDates));
    fuzz::require(again == decisions, "a decision log reads back as it was read");
}

void legacyTasks(const QJsonArray& array)
{
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            return;
        try {
            (void)TaskSegment::fromJson(value.toObject());
        } catch (const DecodeError&) {
            return;
        }
    }
}

void storedAnalysis(const QJsonObject& object)
{
    try {
        const SessionAnalysis analysis = SessionAnalysis::fromJson(object, storeDates);
        const QJsonDocument again = writtenAndRead(QJsonDocument(analysis.toJson(storeDates)), false);
        fuzz::require(SessionAnalysis::fromJson(again.object(), storeDates) == analysis,
                      "a stored analysis reads back as it was read");
    } catch (const DecodeError&) {
    }
}

// An outline: the frames it counts, or DecodeError; written again, the same frames.
void framesOutline(const QByteArray& bytes)
{
    SessionFramesOutline read;
    try {
        const jsontree::Tree tree(bytes);
        if (!tree.root().isObject())
            return;
        const SessionFramesOutline::Stored stored = SessionAnalysisSummaries::decodeOutline(tree.root());
        read = {stored.framesBegin, stored.framesEnd, stored.frames()};
        fuzz::require(read.frames.size() == stored.count, "an outline gives the frames it counts");
    } catch (const DecodeError&) {
        return;
    }
    const auto file = SessionAnalysisSummaries::outlineFile(QStringLiteral("analysis"), QStringLiteral("2025-01-06_09-00-00"),
                                                            read, FileStamp{}, QByteArray(), 0);
    fuzz::require(file.has_value(), "an outline is written for a recording's name");
    const jsontree::Tree again(file->second);
    const SessionFramesOutline::Stored stored = SessionAnalysisSummaries::decodeOutline(again.root());
    fuzz::require(stored.framesBegin == read.framesBegin && stored.framesEnd == read.framesEnd && stored.frames() == read.frames,
                  "an outline reads back as it was read");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    const QJsonDocument document = fuzz::jsonOf(fuzz::bytesOf(data, size));
    if (document.isArray()) {
        sessionIndex(document.array());
        decisionLog(document.array());
        legacyTasks(document.array());
    } else if (document.isObject()) {
        storedAnalysis(document.object());
        framesOutline(fuzz::bytesOf(data, size));
    }
    return 0;
}
