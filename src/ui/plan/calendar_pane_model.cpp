#include "ui/plan/calendar_pane_model.h"

#include "core/base/clock.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/config/vesk_language.h"
#include "core/timeline/timeline_store.h"
#include "ui/plan/plan_home_model.h"

#include <algorithm>

namespace vesk {

namespace {

// The range titles read in the running language; the day title keeps its Chinese weekday.
bool calendarInEnglish()
{
    return VeskLanguage::current() == VeskLanguage::en;
}

QLocale calendarLocale()
{
    return QLocale(calendarInEnglish() ? QStringLiteral("en_US") : QStringLiteral("zh_CN"));
}

} // namespace

CalendarPaneModel::CalendarPaneModel(PlanHomeModel* home, TimelineStore* timeline, Clock* clock, QObject* parent)
    : QObject(parent)
    , home_(home)
    , timeline_(timeline)
    , clock_(clock)
{
    connect(home_, &PlanHomeModel::planChanged, this, &CalendarPaneModel::changed);
}

QDate CalendarPaneModel::anchorDay() const
{
    return home_->anchorDate().toTimeZone(timeline_->timeZone()).date();
}

QDateTime CalendarPaneModel::at(const QDate& date) const
{
    return date.startOfDay(timeline_->timeZone());
}

QString CalendarPaneModel::mode() const
{
    return toRaw(home_->calendarMode());
}

QList<QDate> CalendarPaneModel::weekDates(const QDate& date)
{
    QList<QDate> dates;
    const QDate monday = date.addDays(1 - date.dayOfWeek());
    for (int i = 0; i < 7; ++i)
        dates.append(monday.addDays(i));
    return dates;
}

QList<QList<QDate>> CalendarPaneModel::monthGrid(const QDate& date)
{
    const QDate first(date.year(), date.month(), 1);
    const QDate end = first.addMonths(1);
    QList<QList<QDate>> rows;
    QDate cursor = weekDates(first).constFirst();
    while (rows.size() < 6) {
        if (cursor >= end && rows.size() >= 5)
            break;
        rows.append(weekDates(cursor));
        cursor = cursor.addDays(7);
    }
    return rows;
}

int CalendarPaneModel::plannedMinutes(const TimelineItem& item)
{
    return std::max(0, item.shownMinutes().value_or(0));
}

QString CalendarPaneModel::durationText(int minutes)
{
    if (minutes < 1)
        return L10n::format(QStringLiteral("%lld 分钟"), qint64(0));
    if (minutes < 60)
        return L10n::format(QStringLiteral("%lld 分钟"), qint64(minutes));
    if (minutes % 60 == 0)
        return L10n::format(QStringLiteral("%lld 小时"), qint64(minutes / 60));
    return L10n::format(QStringLiteral("%lld 小时 %lld 分"), qint64(minutes / 60), qint64(minutes % 60));
}

QList<QDate> CalendarPaneModel::visibleDates() const
{
    switch (home_->calendarMode()) {
    case CalendarMode::day: return {anchorDay()};
    case CalendarMode::week: return weekDates(anchorDay());
    case CalendarMode::month: {
        QList<QDate> dates;
        for (const QList<QDate>& row : monthGrid(anchorDay()))
            dates += row;
        return dates;
    }
    }
    return {};
}

QString CalendarPaneModel::title() const
{
    const QDateTime anchor = home_->anchorDate();
    const QTimeZone& zone = timeline_->timeZone();
    switch (home_->calendarMode()) {
    case CalendarMode::day:
        return VeskDateFormatters::string(anchor, QStringLiteral("yyyy年M月d日 EEEE"), QLocale(QStringLiteral("zh_CN")),
                                          zone);
    case CalendarMode::week: {
        const QList<QDate> dates = weekDates(anchorDay());
        return VeskDateFormatters::string(at(dates.constFirst()), calendarInEnglish() ? QStringLiteral("MMM d, yyyy") : QStringLiteral("yyyy年M月d日"),
                                          calendarLocale(), zone)
            + QStringLiteral(" - ")
            + VeskDateFormatters::string(at(dates.constLast()), calendarInEnglish() ? QStringLiteral("MMM d") : QStringLiteral("M月d日"),
                                         calendarLocale(), zone);
    }
    case CalendarMode::month:
        return VeskDateFormatters::string(anchor, calendarInEnglish() ? QStringLiteral("MMMM yyyy") : QStringLiteral("yyyy年M月"),
                                          calendarLocale(), zone);
    }
    return {};
}

QVariantList CalendarPaneModel::stats() const
{
    qint64 count = 0;
    qint64 done = 0;
    qint64 minutes = 0;
    for (const QDate& date : visibleDates()) {
        for (const TimelineItem& item : home_->items(at(date))) {
            ++count;
            if (item.status == TimelineItemStatus::done)
                ++done;
            minutes += plannedMinutes(item);
        }
    }
    QVariantList pills;
    const auto pill = [&](const QString& title, const char* icon) {
        pills.append(QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("icon"), QString::fromLatin1(icon)}});
    };
    pill(L10n::format(QStringLiteral("共 %lld 项"), count), "number");
    if (done >= 1)
        pill(L10n::format(QStringLiteral("完成 %lld"), done), "checkmark.circle");
    if (minutes >= 1)
        pill(L10n::format(QStringLiteral("%lld 分钟"), minutes), "clock");
    return pills;
}

bool CalendarPaneModel::bannerOverloaded() const
{
    int total = 0;
    for (const TimelineItem& item : home_->items(home_->anchorDate()))
        total += plannedMinutes(item);
    return total > workdayMinutes;
}

QString CalendarPaneModel::bannerText() const
{
    const QList<TimelineItem> items = home_->items(home_->anchorDate());
    int total = 0;
    for (const TimelineItem& item : items)
        total += plannedMinutes(item);
    if (total < 1)
        return {};
    const QTimeZone& zone = timeline_->timeZone();
    const QString day = anchorDay() == clock_->now().toTimeZone(zone).date()
        ? todayLabel()
        : VeskDateFormatters::string(home_->anchorDate(), calendarInEnglish() ? QStringLiteral("MMM d") : QStringLiteral("M月d日"),
                                     calendarLocale(), zone);
    if (total > workdayMinutes)
        return L10n::format(QStringLiteral("%@已排 %@（%lld 项，含日历会议）· 超出假设工时 %@，考虑挪走或拆小"), day,
                            durationText(total), qint64(items.size()), durationText(total - workdayMinutes));
    return L10n::format(QStringLiteral("%@已排 %@（%lld 项，含日历会议）"), day, durationText(total),
                        qint64(items.size()));
}

QString CalendarPaneModel::todayLabel() const
{
    return P(QStringLiteral("今天"), QStringLiteral("Today"));
}

QString CalendarPaneModel::modeLabel(const QString& raw) const
{
    switch (calendarModeFromRaw(raw).value_or(CalendarMode::week)) {
    case CalendarMode::day: return P(QStringLiteral("日"), QStringLiteral("Day"));
    case CalendarMode::week: return P(QStringLiteral("周"), QStringLiteral("Week"));
    case CalendarMode::month: return P(QStringLiteral("月"), QStringLiteral("Month"));
    }
    return {};
}

void CalendarPaneModel::goToday()
{
    home_->setAnchorDate(clock_->now());
    emit changed();
}

void CalendarPaneModel::shift(int delta)
{
    const QDateTime anchor = home_->anchorDate().toTimeZone(timeline_->timeZone());
    QDateTime moved;
    switch (home_->calendarMode()) {
    case CalendarMode::day: moved = anchor.addDays(delta); break;
    case CalendarMode::week: moved = anchor.addDays(qint64(delta) * 7); break;
    case CalendarMode::month: moved = anchor.addMonths(delta); break;
    }
    if (moved.isValid())
        home_->setAnchorDate(moved);
    emit changed();
}

void CalendarPaneModel::setMode(const QString& raw)
{
    if (const std::optional<CalendarMode> mode = calendarModeFromRaw(raw)) {
        home_->setCalendarMode(*mode);
        emit changed();
    }
}

} // namespace vesk
