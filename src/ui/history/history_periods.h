#pragma once

#include "core/capture/recording_session.h"
#include "core/segmentation/session_analysis.h"
#include "core/segmentation/session_analysis_summary.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesk {

// The pure side of the recording history page: filters, search, work periods and the texts the
// cards show. Main thread (the snapshot lookup is the session store's).
namespace HistoryList {

enum class StatusFilter { all, pending, analyzed };
enum class RangeFilter { today, week, month, all };

inline constexpr double periodGap = 900;
inline constexpr qint64 fragmentFrameThreshold = 3;

QString toRaw(StatusFilter filter);  // the label: "全部", "待分析", "已分析"
QString toRaw(RangeFilter filter);   // "今天", "本周", "本月", "全部"
std::optional<StatusFilter> statusFromRaw(const QString& raw);
std::optional<RangeFilter> rangeFromRaw(const QString& raw);

// What the page reads of one recording's analysis: its goal, narrative, task names (with their
// step counts, which pick the main task) and application time. A year of recordings fits in a
// few megabytes this way, where the whole analyses (every frame) take hundreds.
struct SessionSummary {
    struct Task {
        QString name;
        qsizetype steps = 0;
    };
    std::optional<QString> coreGoal;
    std::optional<QString> narrative;
    QList<Task> tasks;
    QMap<QString, qint64> appUsage;

    static SessionSummary from(const SessionAnalysisSnapshot& snapshot);
    static SessionSummary from(const SessionAnalysisSummary& summary);
};

// The summary of one recording's analysis, when one can be had; valid until the next call.
using SnapshotLookup = std::function<const SessionSummary*(const QString& sessionId)>;

// Recordings of one day close together: each starts 0 to 900 s after the one before ended.
struct WorkPeriod {
    QString id;  // the earliest recording's id
    QList<RecordingSession> sessions;  // earliest first; never empty
    QDateTime start;
    QDateTime end;  // the last recording's end, or its start when it has none

    int analyzedCount() const;
    QList<RecordingSession> pendingSessions() const;
};

// The sessions that pass the status and range filters and the search, in the given order. The
// week is the last 7 × 24 hours and the month one calendar month back from `now`.
QList<RecordingSession> filterSessions(const QList<RecordingSession>& sessions, StatusFilter status, RangeFilter range,
                                       const QString& searchText, const QDateTime& now, const SnapshotLookup& lookup);
// One trimmed needle, case-insensitive, over the core goal, the task names, the narrative and the
// start as "MM/dd HH:mm" and "HH:mm".
bool matchesSearch(const RecordingSession& session, const QString& needle, const SnapshotLookup& lookup);

// Newest period first, recordings inside earliest first.
QList<WorkPeriod> workPeriods(const QList<RecordingSession>& filtered);
// The periods by the day of their start, newest day first; titles in the running language.
QList<QPair<QString, QList<WorkPeriod>>> groupedPeriods(const QList<WorkPeriod>& periods);
QString groupTitle(const QDateTime& day);

// "45 秒", "1 分钟", "1 小时", "2 小时 2 分".
QString humanDuration(double seconds);
// The most frequent trimmed task names (at least 4 graphemes) of the periods with an analysed
// recording, over all their recordings.
QStringList topThemes(const QList<WorkPeriod>& periods, int limit, const SnapshotLookup& lookup);
// The applications with the most frames in one period, names as stored.
QStringList topApps(const WorkPeriod& period, int limit, const SnapshotLookup& lookup);
// The core goal first, then the main task, newest recording first; then a fallback text.
QString periodTitle(const WorkPeriod& period, const SnapshotLookup& lookup);
// The main task first, then the core goal; then a fallback text.
QString sessionSubtitle(const RecordingSession& session, const SnapshotLookup& lookup);

// The first and last day the range covers for display: the week Monday to Sunday, the month its
// first to last day; `all` from the earliest recording's day.
QPair<QDate, QDate> displayedRange(RangeFilter range, const QDate& today, const QList<RecordingSession>& sessions);
QString rangeDayText(const QDate& day);

} // namespace HistoryList
} // namespace vesk
