// Access to stored items wherever they are: the day buckets (the window, then the days after it),
// the unscheduled list and the archive, in that order.

#include "core/timeline/timeline_store.h"

#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_day_rules.h"

namespace vesk {

template <class Visit>
void TimelineStore::forEachStoredItem(Visit visit) const
{
    for (const QList<TimelineDay>* buckets : {&days_, &laterDays_}) {
        for (const TimelineDay& day : *buckets) {
            for (const TimelineItem& item : day.items)
                visit(item);
        }
    }
    for (const QList<TimelineItem>* list : {&unscheduledItems_, &storedArchive()}) {
        for (const TimelineItem& item : *list)
            visit(item);
    }
}

QList<TimelineItem> TimelineStore::allStoredItems() const
{
    qsizetype count = unscheduledItems_.size() + storedArchive().size();
    for (const QList<TimelineDay>* buckets : {&days_, &laterDays_}) {
        for (const TimelineDay& day : *buckets)
            count += day.items.size();
    }
    QList<TimelineItem> items;
    items.reserve(count);
    forEachStoredItem([&items](const TimelineItem& item) { items.append(item); });
    return items;
}

std::optional<TimelineItem> TimelineStore::storedItem(const QString& id) const
{
    if (const BucketPosition position = findBucketItem(id); position.isValid())
        return bucketItem(position);
    for (const TimelineItem& item : unscheduledItems_) {
        if (item.id == id)
            return item;
    }
    // The archive only when the live plan does not hold the item: reading it is what costs.
    for (const TimelineItem& item : storedArchive()) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

std::optional<TimelineItem> TimelineStore::workItem(const QString& id) const
{
    if (auto item = storedItem(id))
        return item;
    const QString primary = ledger()->primaryID(id);
    if (primary == id)
        return std::nullopt;
    return storedItem(primary);
}

QHash<QString, TimelineItem> TimelineStore::workItems(const QSet<QString>& ids) const
{
    QHash<QString, TimelineItem> found;
    if (ids.isEmpty())
        return found;
    forEachStoredItem([&](const TimelineItem& item) {
        if (ids.contains(item.id))
            found.insert(item.id, item);
    });
    return found;
}

QSet<QString> TimelineStore::allItemIDs() const
{
    if (!archiveLoaded_ && !archiveIDs_)
        archiveIDs_ = TimelineArchive::storedIDs(folder_); // nothing: the full read below says why
    if (archiveLoaded_ || !archiveIDs_)
        storedArchive(); // before the revision is read: the first read counts as a change
    if (itemIDs_ && itemIDs_->first == itemsRevision_)
        return itemIDs_->second;
    itemIDs_.emplace(itemsRevision_, collectItemIDs());
    return itemIDs_->second;
}

QSet<QString> TimelineStore::collectItemIDs() const
{
    QSet<QString> ids;
    if (archiveLoaded_ || !archiveIDs_) {
        ids.reserve(unscheduledItems_.size() + storedArchive().size() + days_.size() * 16);
        forEachStoredItem([&ids](const TimelineItem& item) { ids.insert(item.id); });
        return ids;
    }
    // The archive's items stay unread while only their ids are asked for.
    ids = *archiveIDs_;
    ids.reserve(ids.size() + unscheduledItems_.size() + days_.size() * 16);
    for (const QList<TimelineDay>* buckets : {&days_, &laterDays_}) {
        for (const TimelineDay& day : *buckets) {
            for (const TimelineItem& item : day.items)
                ids.insert(item.id);
        }
    }
    for (const TimelineItem& item : unscheduledItems_)
        ids.insert(item.id);
    return ids;
}

QList<TimelineItem> TimelineStore::openWorkItems() const
{
    QList<TimelineItem> open;
    for (const QList<TimelineDay>* buckets : {&days_, &laterDays_}) {
        for (const TimelineDay& day : *buckets) {
            for (const TimelineItem& item : day.items) {
                if (item.isOpen())
                    open.append(item);
            }
        }
    }
    for (const TimelineItem& item : storedArchive()) {
        if (item.isOpen())
            open.append(item);
    }
    return open;
}

std::optional<TaskHistoryRecord::Location> TimelineStore::storedLocation(const QString& id) const
{
    using Location = TaskHistoryRecord::Location;
    if (findBucketItem(id).isValid())
        return Location::scheduled;
    const auto holds = [&](const QList<TimelineItem>& items) {
        return std::any_of(items.cbegin(), items.cend(), [&](const TimelineItem& item) { return item.id == id; });
    };
    if (holds(unscheduledItems_))
        return Location::unscheduled;
    if (holds(storedArchive()))
        return Location::archive;
    return std::nullopt;
}

bool TimelineStore::upsertStoredItem(const TimelineItem& item, TaskHistoryRecord::Location location)
{
    using Location = TaskHistoryRecord::Location;
    removeStoredItem(item.id);
    if (location == Location::scheduled) {
        if (const qsizetype target = dayIndex(item.scheduledDate); target >= 0) {
            days_[target].items.append(item);
            TimelineDayRules::sortDay(days_[target].items);
            emit daysChanged();
            persistIfNeeded();
            return true;
        }
    } else if (location == Location::unscheduled) {
        unscheduledItems_.append(item);
        emit unscheduledItemsChanged();
        persistIfNeeded();
        return true;
    }
    setArchive(TimelineArchive::merge(storedArchive(), {item}, now(), timeZone_));
    saveArchive();
    return true;
}

bool TimelineStore::removeStoredItem(const QString& id)
{
    const auto matches = [&](const TimelineItem& item) { return item.id == id; };
    bool bucketsTouched = false;
    for (TimelineDay& day : days_)
        bucketsTouched |= day.items.removeIf(matches) > 0;
    for (TimelineDay& day : laterDays_)
        bucketsTouched |= day.items.removeIf(matches) > 0;
    laterDays_.removeIf([](const TimelineDay& day) { return day.items.isEmpty(); });
    if (bucketsTouched)
        emit daysChanged();
    const bool unscheduledChanged = unscheduledItems_.removeIf(matches) > 0;
    if (unscheduledChanged)
        emit unscheduledItemsChanged();
    if (storedArchive().removeIf(matches) > 0) {
        emit archiveChanged();
        saveArchive();
        persistIfNeeded();
        return true;
    }
    if (!bucketsTouched && !unscheduledChanged)
        return false;
    persistIfNeeded();
    return true;
}

void TimelineStore::setGroupID(const std::optional<QString>& groupID, const QStringList& ids)
{
    if (ids.isEmpty())
        return;
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    const auto assign = [&](QList<TimelineItem>& items) {
        bool changed = false;
        for (TimelineItem& item : items) {
            if (wanted.contains(item.id) && item.groupID != groupID) {
                item.groupID = groupID;
                changed = true;
            }
        }
        return changed;
    };
    bool timelineChanged = false;
    bool bucketsTouched = false;
    for (TimelineDay& day : days_)
        bucketsTouched |= assign(day.items);
    for (TimelineDay& day : laterDays_)
        bucketsTouched |= assign(day.items);
    if (bucketsTouched) {
        emit daysChanged();
        timelineChanged = true;
    }
    if (assign(unscheduledItems_)) {
        emit unscheduledItemsChanged();
        timelineChanged = true;
    }
    if (assign(storedArchive())) {
        emit archiveChanged();
        saveArchive();
    }
    if (timelineChanged)
        persistIfNeeded();
}

} // namespace vesk
