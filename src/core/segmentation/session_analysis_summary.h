#pragma once

#include "core/base/date_coding.h"
#include "core/base/file_stamp.h"
#include "core/segmentation/pending_action.h"
#include "core/segmentation/session_analysis.h"
#include "core/segmentation/suggestion_decision.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace vesk {

// The few fields of a recording's analysis that the lists over every recording read: the history
// cards, the inbox rebuilt at a first launch, the task-memory import. An analysis is some 400 KB,
// almost all of it frames; its summary is a few KB. Kept beside it as "summary_<id>.json", written
// with the analysis and made again from the analysis whenever it is missing or does not match the
// analysis file as that is now. The analysis stays the record: a summary can always be deleted.
struct SessionAnalysisSummary {
    struct Task {
        QString name;
        qsizetype steps = 0;
        bool operator==(const Task&) const = default;
    };
    // The whole analysis decodes, as the session screens read it. When not, the summary holds only
    // what the task history reads of it, which decodes on its own (no tasks then).
    bool whole = false;
    QString sessionId;
    QDateTime analyzedAt;
    QMap<QString, qint64> appUsage;
    QList<Task> tasks;
    std::optional<QList<PendingAction>> pendingActions; // as stored: not passed through the filter
    std::optional<QList<SuggestionDecision>> decisions;
    std::optional<QString> sessionNarrative;
    std::optional<QString> sessionCoreGoal;
    std::optional<QString> projectID;
    std::optional<bool> aiCompleted;

    bool operator==(const SessionAnalysisSummary&) const = default;

    // The summary of an analysis that decoded whole.
    static SessionAnalysisSummary of(const SessionAnalysis& analysis);
    // The summary of the part the task history reads, of an analysis that did not decode whole.
    static SessionAnalysisSummary ofHistory(const SessionAnalysis& history);
};

// What a read of one recording's analysis needs of its frames without parsing them: where the
// frames' array stands in the analysis file, and each frame's outline (index, time, application and
// the two states: what the timeline and the work metrics read). Kept beside the analysis as
// "outline_<id>.json", named by the analysis file's stamp as the summary is, written with the
// analysis and made again by the read that finds it missing or stale. It can always be deleted.
struct SessionFramesOutline {
    qsizetype framesBegin = 0; // the array's '[' in the analysis file's bytes
    qsizetype framesEnd = 0;   // one past its ']'
    QList<FrameAnalysis> frames; // with only the outline's fields

    // An outline as read from its file: the frames decoded when asked.
    struct Stored {
        qsizetype framesBegin = 0;
        qsizetype framesEnd = 0;
        qsizetype count = 0;
        // The frames' outline; DecodeError when the file is damaged there. Any thread.
        std::function<QList<FrameAnalysis>()> frames;
    };
};

// The summary files in the analysis folder. Any thread: each call touches only the files it names.
namespace SessionAnalysisSummaries {

inline const QString filePrefix = QStringLiteral("summary_");

// A summary names the analysis file it was made from by its stamp; for a file changed within the
// clock tick of the summary the SHA-256 of its bytes decides.
using FileStamp = vesk::FileStamp;

// "analysis/summary_<id>.json" beside "analysis/session_<id>.json"; nothing for an id that is no
// recording name.
std::optional<QString> summaryPath(const QString& analysisFolder, const QString& sessionId);
std::optional<QString> analysisPath(const QString& analysisFolder, const QString& sessionId);

struct Read {
    enum class Status {
        missing,    // no analysis file (or it cannot be opened)
        unreadable, // the analysis is not JSON, or not even its history part decodes
        ok,
    };
    Status status = Status::missing;
    std::optional<SessionAnalysisSummary> summary; // with ok
    // When the summary was made from the analysis (none, or a stale one, was on disk): the summary
    // file to write, for the caller to write with the others it made (writeMade).
    std::optional<std::pair<QString, QByteArray>> made;
};

// The summary of the recording's analysis: its file when that matches the analysis, else made from
// the analysis (read whole). An unreadable analysis gets a summary file too, saying so, so that it
// is not read again until it changes.
Read read(const QString& analysisFolder, const QString& sessionId);

// The summary file's text for the analysis file with `stamp` and the SHA-256 `fingerprint` (hex)
// of its bytes, made at `madeAt` (nanoseconds of the coarse wall clock, the one file times are
// taken from): `summary`, or none for an unreadable analysis.
QByteArray encode(const std::optional<SessionAnalysisSummary>& summary, const FileStamp& stamp, const QByteArray& fingerprint,
                  qint64 madeAt);

// Writes the summary of `analysis`, whose `analysisBytes` were just written as the recording's
// analysis file. False (with `error`) when it could not be written; the next reader then makes it
// again from the analysis.
bool writeFor(const QString& analysisFolder, const QString& sessionId, const SessionAnalysis& analysis,
              const QByteArray& analysisBytes, QString* error = nullptr);

// Writes the summaries that reads made, with one flush of the disk for all; each failure is logged.
void writeMade(const QList<std::pair<QString, QByteArray>>& made);

// Removes the summary and the frames' outline of a recording whose analysis is gone.
void remove(const QString& analysisFolder, const QString& sessionId);

inline const QString outlinePrefix = QStringLiteral("outline_");

// "analysis/outline_<id>.json"; nothing for an id that is no recording name.
std::optional<QString> outlinePath(const QString& analysisFolder, const QString& sessionId);

// The stored outline of the analysis whose `analysisBytes` were read from the open file with
// `stamp`: nothing when there is none, it is damaged, or it was not made from these bytes (its
// range then does not hold an array there either). `madeAt` (optional) receives when it was made:
// one made within the tick the analysis was written in is checked against the bytes' SHA-256 at
// each read, until it is made again later. Any thread.
std::optional<SessionFramesOutline::Stored> readOutline(const QString& analysisFolder, const QString& sessionId,
                                                        const FileStamp& stamp, const QByteArray& analysisBytes,
                                                        qint64* madeAt = nullptr);

// The frames part of an outline file's root object (its range in the analysis file, the count and
// the frames to decode when asked), whatever analysis it was made from. DecodeError when it is
// damaged, and when it counts more frames than its text can hold. Any thread.
SessionFramesOutline::Stored decodeOutline(const jsontree::Value& root);

// The outline file (path and text) for the analysis file with `stamp` whose bytes are
// `analysisBytes`, made at `madeAt` (FileStamp::coarseNow(), taken before the file was read); nothing
// for an id that is no recording name. For the caller to write (JsonFile::writeBytes).
std::optional<std::pair<QString, QByteArray>> outlineFile(const QString& analysisFolder, const QString& sessionId,
                                                          const SessionFramesOutline& outline, const FileStamp& stamp,
                                                          const QByteArray& analysisBytes, qint64 madeAt);

} // namespace SessionAnalysisSummaries

} // namespace vesk
