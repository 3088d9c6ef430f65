#include "core/timeline/timeline_day_rules.h"

#include "core/base/text_units.h"
#include "core/reconcile/text_order.h"

#include <QHash>

#include <algorithm>

namespace vesk {

void TimelineDayRules::sortDay(QList<TimelineItem>& items)
{
    const auto earlier = [](const TimelineItem& a, const TimelineItem& b) { return a.scheduledDate < b.scheduledDate; };
    // Most calls follow a change of one item: a day already in order is not moved (nor detached).
    if (std::is_sorted(items.cbegin(), items.cend(), earlier))
        return;
    std::stable_sort(items.begin(), items.end(), earlier);
}

QDateTime TimelineDayRules::resolveConflictInSorted(const TimelineItem& item, const QList<TimelineItem>& sortedItems,
                                                    const QDateTime& dayStart, const QTimeZone& timeZone)
{
    const qint64 length = qint64(item.boardMinutes()) * 60;
    QDateTime start = item.scheduledDate;
    for (const TimelineItem& other : sortedItems) {
        const QDateTime end = other.boardEnd();
        if (start < end && start.addSecs(length) > other.scheduledDate)
            start = end;
    }
    if (start == item.scheduledDate)
        return start;
    const QDateTime local = start.toTimeZone(timeZone);
    // Hour 23 is too late to start; a push past midnight would put tomorrow's hours on this day.
    if (local.time().hour() > 22 || local.date() != dayStart.toTimeZone(timeZone).date())
        return item.scheduledDate;
    return start;
}

QDateTime TimelineDayRules::resolveConflict(const TimelineItem& item, const TimelineDay& day, const QTimeZone& timeZone)
{
    QList<TimelineItem> sorted = day.items;
    sortDay(sorted);
    return resolveConflictInSorted(item, sorted, day.date, timeZone);
}

QList<TimelineItem> TimelineDayRules::dedupCalendarItems(QList<TimelineItem> items)
{
    const auto fromCalendar = [](const TimelineItem& item) { return item.source == TimelineItemSource::calendar; };
    // Most days hold no calendar item: the list is handed back as it came, nothing copied.
    if (std::none_of(items.cbegin(), items.cend(), fromCalendar))
        return items;
    QList<TimelineItem> out;
    out.reserve(items.size());
    QHash<QString, qsizetype> kept;
    for (TimelineItem& item : items) {
        if (!fromCalendar(item)) {
            out.append(std::move(item));
            continue;
        }
        const QString key = calendarDuplicateKey(item);
        const auto found = kept.constFind(key);
        if (found == kept.cend()) {
            kept.insert(key, out.size());
            out.append(std::move(item));
        } else if (isRicher(item, out[*found])) {
            out[*found] = std::move(item);
        }
    }
    return out;
}

bool TimelineDayRules::isRicher(const TimelineItem& candidate, const TimelineItem& kept)
{
    const auto detailed = [](const TimelineItem& item) { return item.detail && !text::isBlank(*item.detail); };
    const bool candidateDetailed = detailed(candidate);
    if (candidateDetailed != detailed(kept))
        return candidateDetailed;
    return reconcile::scalarLess(candidate.id, kept.id);
}

QString TimelineDayRules::calendarDuplicateKey(const TimelineItem& item)
{
    QString title = text::trimmed(item.title);
    title.remove(QLatin1Char(' '));
    title.remove(QChar(0x3000));
    const qint64 minutes = item.scheduledDate.toSecsSinceEpoch() / 60;
    return title.toLower() + QLatin1Char('@') + QString::number(minutes);
}

} // namespace vesk
