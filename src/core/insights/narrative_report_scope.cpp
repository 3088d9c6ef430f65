#include "core/insights/narrative_report_scope.h"

#include "core/config/l10n.h"
#include "core/config/vesk_language.h"

#include "core/config/vesk_date_formatters.h"

#include <QMap>

#include <algorithm>

namespace vesk {

namespace {

QDate weekStart(const QDate& date, Qt::DayOfWeek firstDay)
{
    return date.addDays(-((date.dayOfWeek() - int(firstDay) + 7) % 7));
}

QDate firstWeekStart(int year, Qt::DayOfWeek firstDay)
{
    const int minimumDays = firstDay == Qt::Monday ? 4 : 1;
    const QDate january1(year, 1, 1);
    const QDate start = weekStart(january1, firstDay);
    const qint64 daysOfYear = 7 - start.daysTo(january1);
    return daysOfYear >= minimumDays ? start : start.addDays(7);
}

QDateTime startOfDay(const QDate& date, const QTimeZone& zone)
{
    return date.startOfDay(zone);
}

} // namespace

QString toRaw(ReportTimeRange range)
{
    switch (range) {
    case ReportTimeRange::today:
        return QStringLiteral("今天");
    case ReportTimeRange::week:
        return QStringLiteral("本周");
    case ReportTimeRange::session:
        return QStringLiteral("单次录制");
    }
    return QStringLiteral("今天");
}

std::optional<ReportTimeRange> reportTimeRangeFromRaw(const QString& raw)
{
    for (ReportTimeRange range : allReportTimeRanges) {
        if (toRaw(range) == raw)
            return range;
    }
    return std::nullopt;
}

ReportCalendar ReportCalendar::current(const QDateTime& now)
{
    ReportCalendar calendar;
    calendar.now = now;
    calendar.timeZone = QTimeZone::systemTimeZone();
    calendar.locale = QLocale::system();
    calendar.firstDayOfWeek = calendar.locale.firstDayOfWeek();
    return calendar;
}

std::pair<QDateTime, QDateTime> ReportCalendar::currentWeek() const
{
    const QDate start = weekStart(dayOf(now), firstDayOfWeek);
    return {startOfDay(start, timeZone), startOfDay(start.addDays(7), timeZone)};
}

std::pair<int, int> ReportCalendar::weekOfYear() const
{
    const QDate day = dayOf(now);
    const QDate start = weekStart(day, firstDayOfWeek);
    int year = day.year();
    if (day >= firstWeekStart(year + 1, firstDayOfWeek))
        ++year;
    else if (day < firstWeekStart(year, firstDayOfWeek))
        --year;
    return {year, int(firstWeekStart(year, firstDayOfWeek).daysTo(start) / 7) + 1};
}

std::optional<QList<RecordingSession>> NarrativeReportScope::pickAnalyzed(const QList<RecordingSession>& sessions)
{
    const bool any = std::any_of(sessions.cbegin(), sessions.cend(),
                                 [](const RecordingSession& session) { return session.hasAnalysis; });
    if (!any)
        return std::nullopt;
    return sessions;
}

std::optional<QList<RecordingSession>> NarrativeReportScope::mostRecentAnalyzedDay(
    const QList<RecordingSession>& sessions, const ReportCalendar& calendar)
{
    // Keyed by day: the map orders the days, the lists keep the sessions' own order.
    QMap<QDate, QList<RecordingSession>> days;
    for (const RecordingSession& session : sessions)
        days[calendar.dayOf(session.startTime)].append(session);
    const QList<QDate> newestLast = days.keys();
    for (auto day = newestLast.crbegin(); day != newestLast.crend(); ++day) {
        if (auto picked = pickAnalyzed(days.value(*day)))
            return picked;
    }
    return std::nullopt;
}

std::optional<QList<RecordingSession>> NarrativeReportScope::resolveReportSessions(
    ReportTimeRange range, const QList<RecordingSession>& sessions, const std::optional<RecordingSession>& selected,
    const ReportCalendar& calendar)
{
    switch (range) {
    case ReportTimeRange::today: {
        const QDate today = calendar.dayOf(calendar.now);
        QList<RecordingSession> todays;
        for (const RecordingSession& session : sessions) {
            if (calendar.dayOf(session.startTime) == today)
                todays.append(session);
        }
        if (auto picked = pickAnalyzed(todays))
            return picked;
        return mostRecentAnalyzedDay(sessions, calendar);
    }
    case ReportTimeRange::week: {
        const auto [start, end] = calendar.currentWeek();
        QList<RecordingSession> inWeek;
        for (const RecordingSession& session : sessions) {
            if (session.startTime >= start && session.startTime <= end)
                inWeek.append(session);
        }
        return pickAnalyzed(inWeek);
    }
    case ReportTimeRange::session:
        if (selected && selected->hasAnalysis)
            return QList<RecordingSession>{*selected};
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<SessionAnalysis> NarrativeReportScope::loadAggregatedAnalysis(ReportTimeRange range,
                                                                           const QList<RecordingSession>& sessions,
                                                                           const SessionAnalysisReader& reader)
{
    SessionAnalysis merged;
    merged.sessionId = QStringLiteral("merged-") + toRaw(range);
    QDateTime latest;
    for (const RecordingSession& session : sessions) {
        if (!session.hasAnalysis)
            continue;
        const std::optional<SessionAnalysis> analysis = reader.readAnalysis(session.sessionId);
        if (!analysis)
            continue;
        merged.frameAnalyses.append(analysis->frameAnalyses);
        for (auto it = analysis->appUsage.cbegin(); it != analysis->appUsage.cend(); ++it)
            merged.appUsage[it.key()] += it.value();
        merged.tasks.append(analysis->tasks);
        if (!latest.isValid() || analysis->analyzedAt >= latest)
            latest = analysis->analyzedAt;
    }
    if (merged.frameAnalyses.isEmpty())
        return std::nullopt;
    std::stable_sort(merged.frameAnalyses.begin(), merged.frameAnalyses.end(),
                     [](const FrameAnalysis& a, const FrameAnalysis& b) { return a.timestamp < b.timestamp; });
    merged.analyzedAt = latest;
    merged.totalFrames = merged.frameAnalyses.size();
    return merged;
}

QString NarrativeReportScope::accuracyScopeKey(ReportTimeRange range, const std::optional<RecordingSession>& selected,
                                               const ReportCalendar& calendar)
{
    switch (range) {
    case ReportTimeRange::today:
        return QStringLiteral("today.") +
               VeskDateFormatters::string(calendar.now, QStringLiteral("yyyy-MM-dd"), std::nullopt, calendar.timeZone);
    case ReportTimeRange::week: {
        const auto [year, week] = calendar.weekOfYear();
        return QStringLiteral("week.%1-%2").arg(year).arg(week);
    }
    case ReportTimeRange::session:
        return QStringLiteral("session.") + (selected ? selected->sessionId : QString());
    }
    return {};
}

QString NarrativeReportScope::rangeSubtitle(ReportTimeRange range, const std::optional<RecordingSession>& selected,
                                            const ReportCalendar& calendar)
{
    switch (range) {
    case ReportTimeRange::today: {
        // The medium date style of the running language (not of the device, whose locale may be
        // another): "2025年3月14日" in Chinese, "Mar 14, 2025" in English.
        const QDate today = calendar.dayOf(calendar.now);
        if (!VeskLanguage::current().isEnglish())
            return QStringLiteral("%1年%2月%3日").arg(today.year()).arg(today.month()).arg(today.day());
        return QLocale(QStringLiteral("en_US")).toString(today, QStringLiteral("MMM d, yyyy"));
    }
    case ReportTimeRange::week: {
        const auto [start, end] = calendar.currentWeek();
        const auto md = [&](const QDateTime& time) {
            return VeskDateFormatters::string(time, QStringLiteral("M/d"), std::nullopt, calendar.timeZone);
        };
        return L10n::format(QStringLiteral("本周汇总 %@"), md(start) + QStringLiteral("\u2013") + md(end.addSecs(-1)));
    }
    case ReportTimeRange::session:
        if (!selected)
            return L10n::string(QStringLiteral("选择一段录制"));
        return VeskDateFormatters::string(selected->startTime, QStringLiteral("MM/dd HH:mm"), std::nullopt,
                                          calendar.timeZone);
    }
    return {};
}

QString NarrativeReportScope::emptyStateText(ReportTimeRange range)
{
    switch (range) {
    case ReportTimeRange::today:
        return L10n::string(QStringLiteral("完成一次录制和分析后，Vesk 会为你生成叙事报告。"));
    case ReportTimeRange::week:
        return L10n::string(QStringLiteral("本周还没有已分析的录制。完成一次录制和分析后，Vesk 会为你生成叙事报告。"));
    case ReportTimeRange::session:
        return L10n::string(QStringLiteral("在「历史」里选中一段已分析的录制，再回到这里看单次报告。"));
    }
    return {};
}

std::optional<bool> ReportAccuracyAnswers::load(const QString& scopeKey) const
{
    return preferences_.boolValue(keyPrefix + scopeKey);
}

void ReportAccuracyAnswers::save(const QString& scopeKey, bool accurate)
{
    preferences_.setBool(keyPrefix + scopeKey, accurate);
}

void ReportAccuracyAnswers::clear(const QString& scopeKey)
{
    preferences_.remove(keyPrefix + scopeKey);
}

} // namespace vesk
