#pragma once

#include "core/base/preferences.h"
#include "core/capture/recording_session.h"
#include "core/insights/session_analysis_reader.h"
#include "core/segmentation/session_analysis.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <array>
#include <optional>
#include <utility>

namespace vesk {

// The range a narrative report covers. Raw value = the picker's label.
enum class ReportTimeRange { today, week, session };

inline constexpr std::array<ReportTimeRange, 3> allReportTimeRanges{ReportTimeRange::today, ReportTimeRange::week,
                                                                    ReportTimeRange::session};

QString toRaw(ReportTimeRange range); // "今天", "本周", "单次录制"
std::optional<ReportTimeRange> reportTimeRangeFromRaw(const QString& raw);

// The calendar facts a report's range depends on: the instant, the time zone of days and weeks,
// the first day of a week and the locale of the subtitle's date.
struct ReportCalendar {
    QDateTime now;
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    Qt::DayOfWeek firstDayOfWeek = Qt::Monday;
    QLocale locale;

    // The device's time zone, first weekday and locale at `now`.
    static ReportCalendar current(const QDateTime& now);

    QDate dayOf(const QDateTime& time) const { return time.toTimeZone(timeZone).date(); }
    // [first instant of the week holding `now`, first instant of the next week].
    std::pair<QDateTime, QDateTime> currentWeek() const;
    // (week-based year, week number) of `now`. A week belongs to the year that holds at least four
    // of its days when weeks start on Monday (ISO 8601), and to the year of its first day's
    // neighbour otherwise: with another first weekday the first week is the one holding 1 January.
    std::pair<int, int> weekOfYear() const;
};

// Which recordings a report covers and how their analyses merge into one. Pure functions over
// values; the analyses come through a SessionAnalysisReader. Main thread.
class NarrativeReportScope {
public:
    NarrativeReportScope() = delete;

    // The sessions of `range` (in the order of `sessions`, newest first), or nothing when the range
    // has no analysed recording. Today falls back to the most recent day with an analysed
    // recording; the week never falls back; the session range is the selected session when it is
    // analysed.
    static std::optional<QList<RecordingSession>> resolveReportSessions(ReportTimeRange range,
                                                                        const QList<RecordingSession>& sessions,
                                                                        const std::optional<RecordingSession>& selected,
                                                                        const ReportCalendar& calendar);
    // The whole list when at least one of it is analysed; nothing otherwise.
    static std::optional<QList<RecordingSession>> pickAnalyzed(const QList<RecordingSession>& sessions);
    // The newest day (by start time) whose sessions pickAnalyzed accepts, with all of that day's sessions.
    static std::optional<QList<RecordingSession>> mostRecentAnalyzedDay(const QList<RecordingSession>& sessions,
                                                                        const ReportCalendar& calendar);
    // The analyses of the analysed `sessions` merged into one, never stored: frames sorted by time
    // (stable), tasks in session order, usage summed, the latest analysis time. Sessions whose file
    // is missing or does not decode are left out; nothing when no frame remains.
    static std::optional<SessionAnalysis> loadAggregatedAnalysis(ReportTimeRange range,
                                                                 const QList<RecordingSession>& sessions,
                                                                 const SessionAnalysisReader& reader);

    // "today.yyyy-MM-dd" (always today's date), "week.<year>-<week>", "session.<id>".
    static QString accuracyScopeKey(ReportTimeRange range, const std::optional<RecordingSession>& selected,
                                    const ReportCalendar& calendar);
    // The line under the screen's title.
    static QString rangeSubtitle(ReportTimeRange range, const std::optional<RecordingSession>& selected,
                                 const ReportCalendar& calendar);
    // What the empty screen says for the range.
    static QString emptyStateText(ReportTimeRange range);
};

// The user's answers to "这份报告准吗？", one Boolean per scope key under
// "vesk.report.accuracy.<key>". Kept in the preferences the settings live in, so smoke-test and
// isolated runs never write the user's real preferences. Any thread (Preferences is).
class ReportAccuracyAnswers {
public:
    static inline const QString keyPrefix = QStringLiteral("vesk.report.accuracy.");

    explicit ReportAccuracyAnswers(Preferences& preferences)
        : preferences_(preferences)
    {
    }

    std::optional<bool> load(const QString& scopeKey) const;
    void save(const QString& scopeKey, bool accurate);
    void clear(const QString& scopeKey);

private:
    Preferences& preferences_;
};

} // namespace vesk
