// Events of the external calendar in the plan.

#include "core/timeline/timeline_store.h"

#include "core/base/log.h"
#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_day_rules.h"

namespace vesk {

void TimelineStore::mergeDingTalkCalendarItems(const QList<TimelineItem>& items, const CalendarSyncPolicy::Window& window,
                                               bool isComplete, const QSet<QString>& unread)
{
    if (!isComplete) {
        logLine(logTag, QStringLiteral("mergeDingTalkCalendarItems: incomplete result, preserving local events"));
        return;
    }
    QList<CalendarSyncRecord> local;
    for (const TimelineDay& day : std::as_const(days_)) {
        for (const TimelineItem& item : day.items) {
            if (item.source == TimelineItemSource::calendar)
                local.append({item.id, item.scheduledDate});
        }
    }
    QList<CalendarSyncRecord> remote;
    QSet<QString> incomingIDs;
    for (const TimelineItem& item : items) {
        remote.append({item.id, item.scheduledDate});
        incomingIDs.insert(item.id);
    }
    const QSet<QString> stale = CalendarSyncPolicy::idsToRemove(local, remote, window, true) - unread;

    // What the user did with a synced event here (finished it, broke it into steps, set reminders,
    // grouped it) is local and survives the sync; the calendar owns the rest.
    QHash<QString, TimelineItem> localCopies;
    for (TimelineDay& day : days_) {
        for (const TimelineItem& item : std::as_const(day.items)) {
            if (incomingIDs.contains(item.id) && !localCopies.contains(item.id))
                localCopies.insert(item.id, item);
        }
        day.items.removeIf([&](const TimelineItem& item) { return stale.contains(item.id) || incomingIDs.contains(item.id); });
    }
    for (TimelineItem item : items) {
        const qsizetype target = dayIndex(item.scheduledDate);
        if (target < 0)
            continue;
        if (const auto copy = localCopies.constFind(item.id); copy != localCopies.cend()) {
            item.status = copy->status;
            item.subtasks = copy->subtasks;
            item.reminders = copy->reminders;
            item.groupID = copy->groupID;
        }
        days_[target].items.append(item);
    }
    int deduplicated = 0;
    for (TimelineDay& day : days_) {
        const qsizetype before = day.items.size();
        day.items = TimelineDayRules::dedupCalendarItems(day.items);
        deduplicated += int(before - day.items.size());
    }
    sortDayItems();
    persistIfNeeded();
    logLine(logTag, QStringLiteral("mergeDingTalkCalendarItems: merged %1, removed stale %2, dedup %3")
                        .arg(items.size())
                        .arg(stale.size())
                        .arg(deduplicated));
}

void TimelineStore::backfillDingTalkHistory(const QList<TimelineItem>& items)
{
    if (items.isEmpty())
        return;
    const QDateTime cutoff = days_.isEmpty() ? localDate(now()).startOfDay(timeZone_).toUTC() : days_.first().date;
    QSet<QString> archived;
    for (const TimelineItem& item : std::as_const(storedArchive()))
        archived.insert(item.id);
    QList<TimelineItem> fresh;
    for (const TimelineItem& item : items) {
        if (item.scheduledDate < cutoff && !archived.contains(item.id))
            fresh.append(item);
    }
    if (fresh.isEmpty()) {
        logLine(logTag, QStringLiteral("backfillDingTalkHistory: 无新增历史日程"));
        return;
    }
    setArchive(TimelineArchive::merge(storedArchive(), fresh, now(), timeZone_));
    saveArchive();
    logLine(logTag, QStringLiteral("backfillDingTalkHistory: 新增 %1 条历史日程，归档共 %2 条").arg(fresh.size()).arg(storedArchive().size()));
}

QList<TimelineItem> TimelineStore::calendarItems(const QDateTime& overlapping) const
{
    return calendarItemsOf(overlapping, true);
}

QList<TimelineItem> TimelineStore::windowCalendarItems(const QDateTime& overlapping) const
{
    return calendarItemsOf(overlapping, false);
}

QList<TimelineItem> TimelineStore::calendarItemsOf(const QDateTime& overlapping, bool withArchive) const
{
    const QDate date = localDate(overlapping);
    const QDateTime dayStart = date.startOfDay(timeZone_);
    const QDateTime dayEnd = date.addDays(1).startOfDay(timeZone_);
    QList<TimelineItem> found;
    if (!dayStart.isValid() || !dayEnd.isValid())
        return found;
    QSet<QString> taken;
    const auto consider = [&](const TimelineItem& item) {
        if (item.source != TimelineItemSource::calendar || taken.contains(item.id))
            return;
        const qint64 minutes = item.shownMinutes() ? std::max(1, *item.shownMinutes()) : 30;
        const QDateTime end = item.scheduledDate.addSecs(minutes * 60);
        if (item.scheduledDate < dayEnd && end > dayStart) {
            taken.insert(item.id);
            found.append(item);
        }
    };
    for (const TimelineDay& day : days_) {
        for (const TimelineItem& item : day.items)
            consider(item);
    }
    if (withArchive) {
        for (const TimelineItem& item : storedArchive())
            consider(item);
    }
    TimelineDayRules::sortDay(found);
    return found;
}

} // namespace vesk
