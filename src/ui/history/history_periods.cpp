#include "ui/history/history_periods.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/config/vesk_language.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace vesk::HistoryList {

QString toRaw(StatusFilter filter)
{
    switch (filter) {
    case StatusFilter::all: return QStringLiteral("全部");
    case StatusFilter::pending: return QStringLiteral("待分析");
    case StatusFilter::analyzed: return QStringLiteral("已分析");
    }
    return {};
}

QString toRaw(RangeFilter filter)
{
    switch (filter) {
    case RangeFilter::today: return QStringLiteral("今天");
    case RangeFilter::week: return QStringLiteral("本周");
    case RangeFilter::month: return QStringLiteral("本月");
    case RangeFilter::all: return QStringLiteral("全部");
    }
    return {};
}

std::optional<StatusFilter> statusFromRaw(const QString& raw)
{
    for (StatusFilter filter : {StatusFilter::all, StatusFilter::pending, StatusFilter::analyzed})
        if (toRaw(filter) == raw)
            return filter;
    return std::nullopt;
}

std::optional<RangeFilter> rangeFromRaw(const QString& raw)
{
    for (RangeFilter filter : {RangeFilter::today, RangeFilter::week, RangeFilter::month, RangeFilter::all})
        if (toRaw(filter) == raw)
            return filter;
    return std::nullopt;
}

int WorkPeriod::analyzedCount() const
{
    return int(std::count_if(sessions.begin(), sessions.end(), [](const RecordingSession& s) { return s.hasAnalysis; }));
}

QList<RecordingSession> WorkPeriod::pendingSessions() const
{
    QList<RecordingSession> pending;
    for (const RecordingSession& session : sessions)
        if (!session.hasAnalysis)
            pending.append(session);
    return pending;
}

namespace {

bool containsFolded(const QString& field, const QString& needle)
{
    return field.contains(needle, Qt::CaseInsensitive);
}

QDateTime endOf(const RecordingSession& session)
{
    return session.endTime.value_or(session.startTime);
}

// The task with the most steps; the first of equals wins.
const SessionSummary::Task* mainTask(const SessionSummary& summary)
{
    const SessionSummary::Task* best = nullptr;
    for (const SessionSummary::Task& task : summary.tasks)
        if (!best || task.steps > best->steps)
            best = &task;
    return best;
}

QString trimmedGoal(const SessionSummary& summary)
{
    return summary.coreGoal ? text::trimmed(*summary.coreGoal) : QString();
}

QString trimmedMainTask(const SessionSummary& summary)
{
    const SessionSummary::Task* task = mainTask(summary);
    return task ? text::trimmed(task->name) : QString();
}

// Names ordered by their totals, highest first.
QStringList rankedNames(const QHash<QString, qint64>& totals, int limit)
{
    QList<QPair<QString, qint64>> ranked;
    for (auto it = totals.begin(); it != totals.end(); ++it)
        ranked.append({it.key(), it.value()});
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    QStringList names;
    for (const auto& entry : ranked) {
        if (names.size() >= limit)
            break;
        names.append(entry.first);
    }
    return names;
}

} // namespace

SessionSummary SessionSummary::from(const SessionAnalysisSnapshot& snapshot)
{
    SessionSummary summary;
    summary.coreGoal = snapshot.coreGoal;
    summary.narrative = snapshot.narrative;
    summary.appUsage = snapshot.appUsage;
    summary.tasks.reserve(snapshot.tasks.size());
    for (const TaskSegment& task : snapshot.tasks)
        summary.tasks.append({task.taskName, task.steps.size()});
    return summary;
}

SessionSummary SessionSummary::from(const SessionAnalysisSummary& stored)
{
    SessionSummary summary;
    summary.coreGoal = stored.sessionCoreGoal;
    summary.narrative = stored.sessionNarrative;
    summary.appUsage = stored.appUsage;
    summary.tasks.reserve(stored.tasks.size());
    for (const SessionAnalysisSummary::Task& task : stored.tasks)
        summary.tasks.append({task.name, task.steps});
    return summary;
}

bool matchesSearch(const RecordingSession& session, const QString& needle, const SnapshotLookup& lookup)
{
    if (lookup) {
        if (const SessionSummary* snapshot = lookup(session.sessionId)) {
            if (snapshot->coreGoal && containsFolded(*snapshot->coreGoal, needle))
                return true;
            for (const SessionSummary::Task& task : snapshot->tasks)
                if (containsFolded(task.name, needle))
                    return true;
            if (snapshot->narrative && containsFolded(*snapshot->narrative, needle))
                return true;
        }
    }
    const QDateTime local = session.startTime.toLocalTime();
    return containsFolded(local.toString(QStringLiteral("MM/dd HH:mm")), needle)
        || containsFolded(local.toString(QStringLiteral("HH:mm")), needle);
}

QList<RecordingSession> filterSessions(const QList<RecordingSession>& sessions, StatusFilter status, RangeFilter range,
                                       const QString& searchText, const QDateTime& now, const SnapshotLookup& lookup)
{
    const QDateTime localNow = now.toLocalTime();
    QDateTime cutoff;
    if (range == RangeFilter::week)
        cutoff = localNow.addDays(-7);
    else if (range == RangeFilter::month)
        cutoff = localNow.addMonths(-1);
    const QString needle = text::trimmed(searchText);

    QList<RecordingSession> kept;
    for (const RecordingSession& session : sessions) {
        if (status == StatusFilter::pending && session.hasAnalysis)
            continue;
        if (status == StatusFilter::analyzed && !session.hasAnalysis)
            continue;
        if (range == RangeFilter::today && session.startTime.toLocalTime().date() != localNow.date())
            continue;
        if (cutoff.isValid() && session.startTime < cutoff)
            continue;
        if (!needle.isEmpty() && !matchesSearch(session, needle, lookup))
            continue;
        kept.append(session);
    }
    return kept;
}

QList<WorkPeriod> workPeriods(const QList<RecordingSession>& filtered)
{
    QList<RecordingSession> sorted = filtered;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RecordingSession& a, const RecordingSession& b) { return a.startTime < b.startTime; });

    QList<WorkPeriod> periods;
    QList<RecordingSession> run;
    const auto close = [&] {
        if (run.isEmpty())
            return;
        periods.append(WorkPeriod{run.first().sessionId, run, run.first().startTime, endOf(run.last())});
        run.clear();
    };
    for (const RecordingSession& session : sorted) {
        if (!run.isEmpty()) {
            const RecordingSession& previous = run.last();
            const double gap = double(endOf(previous).msecsTo(session.startTime)) / 1000.0;
            const bool sameDay = previous.startTime.toLocalTime().date() == session.startTime.toLocalTime().date();
            if (!(sameDay && gap >= 0 && gap <= periodGap))
                close();
        }
        run.append(session);
    }
    close();
    std::reverse(periods.begin(), periods.end());
    return periods;
}

QString groupTitle(const QDateTime& day)
{
    const bool english = VeskLanguage::current().isEnglish();
    if (english)
        return VeskDateFormatters::string(day, QStringLiteral("EEEE, MMM d, yyyy"), QLocale(QStringLiteral("en_US")));
    return VeskDateFormatters::string(day, QStringLiteral("yyyy年M月d日 EEEE"), QLocale(QStringLiteral("zh_CN")));
}

QList<QPair<QString, QList<WorkPeriod>>> groupedPeriods(const QList<WorkPeriod>& periods)
{
    QList<QPair<QString, QList<WorkPeriod>>> groups;
    QHash<QString, qsizetype> indexOf;
    for (const WorkPeriod& period : periods) {
        const QString title = groupTitle(period.start);
        auto found = indexOf.find(title);
        if (found == indexOf.end()) {
            indexOf.insert(title, groups.size());
            groups.append({title, {period}});
        } else {
            groups[*found].second.append(period);
        }
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return !a.second.isEmpty() && !b.second.isEmpty() && a.second.first().start > b.second.first().start;
    });
    return groups;
}

QString humanDuration(double seconds)
{
    const qint64 s = std::isfinite(seconds) ? qint64(std::clamp(seconds, -9.0e18, 9.0e18)) : 0;
    const qint64 h = s / 3600;
    const qint64 r = s - h * 3600;
    const qint64 m = r / 60;
    if (s < 3600)
        return r < 60 ? L10n::format(QStringLiteral("%lld 秒"), s) : L10n::format(QStringLiteral("%lld 分钟"), m);
    if (r >= 60)
        return L10n::format(QStringLiteral("%lld 小时 %lld 分"), h, m);
    return L10n::format(QStringLiteral("%lld 小时"), h);
}

QStringList topThemes(const QList<WorkPeriod>& periods, int limit, const SnapshotLookup& lookup)
{
    QHash<QString, qint64> counts;
    for (const WorkPeriod& period : periods) {
        if (period.analyzedCount() == 0)
            continue;
        for (const RecordingSession& session : period.sessions) {
            const SessionSummary* snapshot = lookup ? lookup(session.sessionId) : nullptr;
            if (!snapshot)
                continue;
            for (const SessionSummary::Task& task : snapshot->tasks) {
                const QString name = text::trimmed(task.name);
                if (text::graphemeCount(name) >= 4)
                    ++counts[name];
            }
        }
    }
    return rankedNames(counts, limit);
}

QStringList topApps(const WorkPeriod& period, int limit, const SnapshotLookup& lookup)
{
    QHash<QString, qint64> totals;
    for (const RecordingSession& session : period.sessions) {
        const SessionSummary* snapshot = lookup ? lookup(session.sessionId) : nullptr;
        if (!snapshot)
            continue;
        for (auto it = snapshot->appUsage.begin(); it != snapshot->appUsage.end(); ++it)
            if (!it.key().isEmpty())
                totals[it.key()] += it.value();
    }
    return rankedNames(totals, limit);
}

QString periodTitle(const WorkPeriod& period, const SnapshotLookup& lookup)
{
    for (auto it = period.sessions.rbegin(); it != period.sessions.rend(); ++it) {
        const SessionSummary* snapshot = lookup ? lookup(it->sessionId) : nullptr;
        if (!snapshot)
            continue;
        if (const QString goal = trimmedGoal(*snapshot); !goal.isEmpty())
            return goal;
        if (const QString task = trimmedMainTask(*snapshot); !task.isEmpty())
            return task;
    }
    if (period.analyzedCount() == 0)
        return L10n::string(QStringLiteral("尚未分析的记录"));
    return L10n::string(QStringLiteral("未能提取工作主题"));
}

QString sessionSubtitle(const RecordingSession& session, const SnapshotLookup& lookup)
{
    const SessionSummary* snapshot = lookup ? lookup(session.sessionId) : nullptr;
    if (!snapshot)
        return L10n::string(session.hasAnalysis ? QStringLiteral("无分析内容") : QStringLiteral("待分析"));
    if (const QString task = trimmedMainTask(*snapshot); !task.isEmpty())
        return task;
    if (const QString goal = trimmedGoal(*snapshot); !goal.isEmpty())
        return goal;
    return L10n::string(QStringLiteral("无分析内容"));
}

QPair<QDate, QDate> displayedRange(RangeFilter range, const QDate& today, const QList<RecordingSession>& sessions)
{
    switch (range) {
    case RangeFilter::today: return {today, today};
    case RangeFilter::week: {
        const QDate monday = today.addDays(-(today.dayOfWeek() - 1));  // Qt: Monday 1 … Sunday 7
        return {monday, monday.addDays(6)};
    }
    case RangeFilter::month: {
        const QDate first(today.year(), today.month(), 1);
        return {first, first.addMonths(1).addDays(-1)};
    }
    case RangeFilter::all: {
        QDate earliest;
        for (const RecordingSession& session : sessions) {
            const QDate day = session.startTime.toLocalTime().date();
            if (!earliest.isValid() || day < earliest)
                earliest = day;
        }
        return {earliest.isValid() ? earliest : today, today};
    }
    }
    return {today, today};
}

QString rangeDayText(const QDate& day)
{
    const bool english = VeskLanguage::current().isEnglish();
    const QDateTime noon(day, QTime(12, 0));
    if (english)
        return VeskDateFormatters::string(noon, QStringLiteral("MMM d"), QLocale(QStringLiteral("en_US")));
    return VeskDateFormatters::string(noon, QStringLiteral("M月d日"), QLocale(QStringLiteral("zh_CN")));
}

} // namespace vesk::HistoryList
