// Edits, completion and sub-tasks of existing plan items.

#include "core/timeline/timeline_store.h"

#include "core/base/log.h"
#include "core/base/uuid.h"

namespace vesk {

void TimelineStore::updateItem(const TimelineItem& item)
{
    if (updateUnscheduledItem(item))
        return;
    const BucketPosition position = findBucketItem(item.id);
    if (!position.isValid()) {
        updateArchivedItem(item);
        return;
    }
    const TimelineItemStatus previousStatus = bucketItem(position).status;
    const qsizetype target = dayIndex(item.scheduledDate);
    if (target >= 0 && (position.later || target != position.day)) {
        removeBucketItem(position);
        days_[target].items.append(item);
    } else {
        bucketItem(position) = item;
    }
    sortDayItems();
    persistIfNeeded();
    if (item.status == TimelineItemStatus::done && previousStatus != TimelineItemStatus::done && onTaskCompleted)
        onTaskCompleted(item);
    if (onTaskConfirmed)
        onTaskConfirmed(item);
    logLine(logTag, QStringLiteral("updateItem: ") + item.title);
}

bool TimelineStore::markItemDone(const QString& id)
{
    const auto finish = [&](const TimelineItem& item) {
        if (onTaskStatusChanged)
            onTaskStatusChanged(id);
        if (onTaskCompleted)
            onTaskCompleted(item);
        return true;
    };
    if (const BucketPosition position = findBucketItem(id); position.isValid()) {
        bucketItem(position).status = TimelineItemStatus::done;
        bucketsChanged(position.later);
        persistIfNeeded();
        return finish(bucketItem(position));
    }
    for (qsizetype i = 0; i < unscheduledItems_.size(); ++i) {
        if (unscheduledItems_[i].id == id) {
            unscheduledItems_[i].status = TimelineItemStatus::done;
            emit unscheduledItemsChanged();
            persistIfNeeded();
            return finish(unscheduledItems_[i]);
        }
    }
    QList<TimelineItem>& archive = storedArchive();
    for (qsizetype i = 0; i < archive.size(); ++i) {
        if (archive[i].id == id) {
            archive[i].status = TimelineItemStatus::done;
            emit archiveChanged();
            saveArchive();
            return finish(archive[i]);
        }
    }
    return false;
}

void TimelineStore::toggleItemDone(const QString& id)
{
    const BucketPosition position = findBucketItem(id);
    if (!position.isValid() || position.later)
        return;
    TimelineItem& item = bucketItem(position);
    const TimelineItemStatus previous = item.status;
    item.status = previous == TimelineItemStatus::done ? TimelineItemStatus::planned : TimelineItemStatus::done;
    const TimelineItem now = item;
    emit daysChanged();
    persistIfNeeded();
    if (previous != TimelineItemStatus::done && now.status == TimelineItemStatus::done && onTaskCompleted)
        onTaskCompleted(now);
    logLine(logTag, QStringLiteral("toggleItemDone: ") + id + QStringLiteral(" -> ") + toRaw(now.status));
}

void TimelineStore::addSubTask(const QString& itemId, const QString& title)
{
    const BucketPosition position = findBucketItem(itemId);
    if (!position.isValid() || position.later)
        return;
    TimelineItem& item = bucketItem(position);
    if (!item.subtasks)
        item.subtasks = QList<SubTask>();
    item.subtasks->append(SubTask{newUUIDString(), title, false, SubTaskSource::manual, std::nullopt, std::nullopt});
    emit daysChanged();
    persistIfNeeded();
    logLine(logTag, QStringLiteral("addSubTask: '") + title + QStringLiteral("' to item ") + itemId);
}

void TimelineStore::toggleSubTask(const QString& itemId, const QString& subTaskId)
{
    const BucketPosition position = findBucketItem(itemId);
    if (!position.isValid() || position.later)
        return;
    TimelineItem& item = bucketItem(position);
    if (!item.subtasks)
        return;
    for (SubTask& sub : *item.subtasks) {
        if (sub.id == subTaskId) {
            sub.isDone = !sub.isDone;
            emit daysChanged();
            persistIfNeeded();
            return;
        }
    }
}

void TimelineStore::removeSubTask(const QString& itemId, const QString& subTaskId)
{
    const BucketPosition position = findBucketItem(itemId);
    if (!position.isValid() || position.later)
        return;
    TimelineItem& item = bucketItem(position);
    if (item.subtasks)
        item.subtasks->removeIf([&](const SubTask& sub) { return sub.id == subTaskId; });
    emit daysChanged();
    persistIfNeeded();
}

void TimelineStore::replacePendingAISubTasks(const QString& itemId, const QList<SubTask>& with)
{
    if (with.isEmpty())
        return;
    const BucketPosition position = findBucketItem(itemId);
    if (!position.isValid() || position.later)
        return;
    TimelineItem& item = bucketItem(position);
    QList<SubTask> kept;
    for (const SubTask& sub : item.subtasks.value_or(QList<SubTask>())) {
        if (!(sub.source == SubTaskSource::aiGenerated && !sub.isDone))
            kept.append(sub);
    }
    kept.append(with);
    item.subtasks = kept;
    emit daysChanged();
    persistIfNeeded();
    logLine(logTag, QStringLiteral("replacePendingAISubTasks: replaced with %1 AI subtasks for ").arg(with.size()) + itemId);
}

bool TimelineStore::restoreItem(const TimelineItem& item, bool unscheduled)
{
    const auto unscheduledPosition = [&]() -> qsizetype {
        for (qsizetype i = 0; i < unscheduledItems_.size(); ++i) {
            if (unscheduledItems_[i].id == item.id)
                return i;
        }
        return -1;
    };
    const qsizetype listed = unscheduledPosition();
    if (unscheduled) {
        if (listed >= 0) {
            unscheduledItems_[listed] = item;
            emit unscheduledItemsChanged();
        } else {
            const BucketPosition position = findBucketItem(item.id);
            if (!position.isValid())
                return false;
            removeBucketItem(position);
            bucketsChanged(position.later);
            unscheduledItems_.append(item);
            emit unscheduledItemsChanged();
        }
    } else if (listed >= 0) {
        const qsizetype target = dayIndex(item.scheduledDate);
        if (target < 0)
            return false;
        unscheduledItems_.removeAt(listed);
        emit unscheduledItemsChanged();
        days_[target].items.append(item);
        sortDayItems();
    } else {
        if (!workItem(item.id))
            return false;
        updateItem(item);
        return true;
    }
    persistIfNeeded();
    if (onTaskConfirmed)
        onTaskConfirmed(item);
    return true;
}

} // namespace vesk
