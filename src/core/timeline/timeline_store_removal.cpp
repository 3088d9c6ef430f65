// Removal, the recycle bin and the archive of past days.

#include "core/timeline/timeline_store.h"

#include "core/base/log.h"
#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_day_rules.h"

namespace vesk {

void TimelineStore::removeItem(const QString& id)
{
    const BucketPosition position = findBucketItem(id);
    if (!position.isValid()) {
        removeArchivedItem(id);
        return;
    }
    const QString title = bucketItem(position).title;
    removeBucketItem(position);
    bucketsChanged(position.later);
    persistIfNeeded();
    if (onTaskDeleted)
        onTaskDeleted(id);
    logLine(logTag, QStringLiteral("removeItem: ") + title);
}

bool TimelineStore::softDeleteItem(const QString& id)
{
    const std::optional<TimelineItem> item = workItem(id);
    if (!item)
        return false;
    const bool unscheduled = isUnscheduled(id);
    if (!deletedBin().stash(*item, unscheduled, now()))
        return false;
    if (unscheduled)
        removeUnscheduledItem(id);
    else
        removeItem(id);
    if (!workItem(id))
        return true;
    deletedBin().discard(id);
    return false;
}

bool TimelineStore::restoreDeletedItem(const QString& id)
{
    if (workItem(id))
        return true;
    const std::optional<TimelineItem> item = deletedBin().item(id);
    if (!item)
        return false;
    // The bin is written at once, the plan and the archive on the writer: the bin may drop its
    // entry only once the item is on disk where it went back to.
    bool written = false;
    if (deletedBin().isUnscheduled(id)) {
        unscheduledItems_.append(*item);
        emit unscheduledItemsChanged();
        written = persistAndWait();
    } else if (const qsizetype target = dayIndex(item->scheduledDate); target >= 0) {
        days_[target].items.append(*item);
        sortDayItems();
        written = persistAndWait();
    } else {
        setArchive(TimelineArchive::merge(storedArchive(), {*item}, now(), timeZone_));
        saveArchive();
        writer_.flush();
        written = !archiveSaveError_;
    }
    if (!workItem(id))
        return false; // older than the archive keeps; the bin keeps its entry
    if (written)
        deletedBin().discard(id);
    else
        logLine(logTag, QStringLiteral("restoreDeletedItem: '") + item->title
                            + QStringLiteral("' back in the plan, kept in the recycle bin until it is written"));
    if (onTaskConfirmed)
        onTaskConfirmed(*item);
    return true;
}

QList<TimelineItem> TimelineStore::archivedItems(const QDateTime& on) const
{
    QList<TimelineItem> items;
    for (const TimelineItem& item : storedArchive()) {
        if (sameDay(item.scheduledDate, on))
            items.append(item);
    }
    if (items.isEmpty())
        return items;
    items = TimelineDayRules::dedupCalendarItems(items);
    TimelineDayRules::sortDay(items);
    return items;
}

void TimelineStore::updateArchivedItem(const TimelineItem& item)
{
    const QList<TimelineItem>& current = std::as_const(*this).storedArchive();
    const bool archived = std::any_of(current.cbegin(), current.cend(),
                                      [&](const TimelineItem& stored) { return stored.id == item.id; });
    if (!archived)
        return;
    if (const qsizetype target = dayIndex(item.scheduledDate); target >= 0) {
        QList<TimelineItem> archive = storedArchive();
        archive.removeIf([&](const TimelineItem& stored) { return stored.id == item.id; });
        setArchive(std::move(archive));
        days_[target].items.append(item);
        sortDayItems();
        // The plan with the item is asked for before the archive without it: a kill between the
        // two writes leaves it in both files, never in neither.
        persistIfNeeded();
        saveArchive();
        if (onTaskConfirmed)
            onTaskConfirmed(item);
        logLine(logTag, QStringLiteral("updateArchivedItem: '") + item.title + QStringLiteral("' 从归档搬回 ")
                            + logDescription(item.scheduledDate));
        return;
    }
    for (TimelineItem& stored : storedArchive()) {
        if (stored.id == item.id)
            stored = item;
    }
    emit archiveChanged();
    saveArchive();
    if (onTaskConfirmed)
        onTaskConfirmed(item);
    logLine(logTag, QStringLiteral("updateArchivedItem: ") + item.title);
}

void TimelineStore::removeArchivedItem(const QString& id)
{
    QList<TimelineItem>& archive = storedArchive();
    for (qsizetype i = 0; i < archive.size(); ++i) {
        if (archive[i].id != id)
            continue;
        const QString title = archive[i].title;
        archive.removeAt(i);
        emit archiveChanged();
        saveArchive();
        if (onTaskDeleted)
            onTaskDeleted(id);
        logLine(logTag, QStringLiteral("removeArchivedItem: ") + title);
        return;
    }
}

} // namespace vesk
