// The plan as the history organizer sees it: plan items become history records, and an organizer
// batch takes absorbed items off the plan and an undo puts them back.

#include "core/timeline/timeline_store.h"

#include "core/base/json.h"

#include <QJsonDocument>

namespace vesk {

namespace {

// An inbox priority: high 1, medium 2, low 3; an item without one counts as medium.
qint64 historyPriority(const std::optional<TaskPriority>& priority)
{
    return priority ? qint64(toRaw(*priority)) : qint64(2);
}

TaskHistoryPlacement placementOf(const TimelineItem& item, TaskHistoryRecord::Location location)
{
    return {location,
            item.scheduledDate,
            item.source == TimelineItemSource::calendar,
            item.isTimeUserSpecified(),
            toRaw(item.status),
            toRaw(item.source),
            TimelineStore::encodeHistoryItem(item)};
}

} // namespace

std::optional<QByteArray> TimelineStore::encodeHistoryItem(const TimelineItem& item)
{
    // QJsonObject keeps its keys sorted, so the compact form is the sorted one.
    QByteArray bytes = QJsonDocument(item.toJson(DateEncoding::iso8601)).toJson(QJsonDocument::Compact);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

bool TimelineStore::removeHistoryOrganizerItems(const QList<PlacedRecordSnapshot>& snapshots)
{
    if (snapshots.isEmpty())
        return true;
    beginBatchWrites();
    bool all = true;
    for (const PlacedRecordSnapshot& snapshot : snapshots)
        all = removeStoredItem(snapshot.id) && all;
    endBatchWrites();
    // The organizer commits only what is on disk: a plan file it cannot write means the items
    // are still there at the next start, so the removal counts as failed.
    flushWrites();
    return all && !saveError();
}

qsizetype TimelineStore::restoreHistoryOrganizerItems(const QList<PlacedRecordSnapshot>& snapshots)
{
    if (snapshots.isEmpty())
        return 0;
    beginBatchWrites();
    qsizetype restored = 0;
    for (const PlacedRecordSnapshot& snapshot : snapshots) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(snapshot.itemJSON, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            continue;
        TimelineItem item;
        try {
            item = TimelineItem::fromJson(document.object(), DateEncoding::iso8601);
        } catch (const DecodeError&) {
            continue; // bytes that are no plan item cannot be put back; the rest can
        }
        if (upsertStoredItem(item, snapshot.location))
            ++restored;
    }
    endBatchWrites();
    // Items back in memory but not on disk are not back: an undo must not report them restored.
    flushWrites();
    return saveError() ? 0 : restored;
}

TaskHistoryRecord TimelineStore::historyRecord(const TimelineItem& item, const QStringList& executionRunIDs) const
{
    return historyRecordAt(item, storedLocation(item.id).value_or(TaskHistoryRecord::Location::archive), executionRunIDs);
}

QList<TaskHistoryRecord> TimelineStore::historyRecords(const std::function<QStringList(const QString& id)>& runIDs,
                                                       const QSet<QString>* only) const
{
    using Location = TaskHistoryRecord::Location;
    // allStoredItems() visits the days, the unscheduled list and the archive in the order
    // storedLocation() checks them, so the first place an id is met is where it lies.
    QHash<QString, Location> where;
    const auto note = [&where, only](const QList<TimelineItem>& items, Location location) {
        for (const TimelineItem& item : items) {
            if ((!only || only->contains(item.id)) && !where.contains(item.id))
                where.insert(item.id, location);
        }
    };
    for (const QList<TimelineDay>* buckets : {&days_, &laterDays_}) {
        for (const TimelineDay& day : *buckets)
            note(day.items, Location::scheduled);
    }
    note(unscheduledItems_, Location::unscheduled);
    note(storedArchive(), Location::archive);
    QList<TaskHistoryRecord> records;
    const QList<TimelineItem> items = allStoredItems();
    records.reserve(only ? only->size() : items.size());
    for (const TimelineItem& item : items) {
        if (!only || only->contains(item.id))
            records.append(historyRecordAt(item, where.value(item.id, Location::archive), runIDs ? runIDs(item.id) : QStringList()));
    }
    return records;
}

TaskHistoryRecord TimelineStore::historyRecordAt(const TimelineItem& item, TaskHistoryRecord::Location location,
                                                 const QStringList& executionRunIDs) const
{
    using Location = TaskHistoryRecord::Location;

    PendingActionsSnapshotItem snapshot;
    snapshot.id = item.id;
    snapshot.title = item.title;
    snapshot.actionType = toRaw(item.category);
    snapshot.priority = historyPriority(item.priority);
    snapshot.sourceTaskName = item.sourceTaskName;
    snapshot.detail = item.detail;
    snapshot.deliverable = item.deliverable;
    snapshot.confidence = item.suggestionConfidence.value_or(0.5);
    snapshot.projectID = item.projectID;
    snapshot.recipientName = item.recipientName;
    snapshot.acceptanceCriteria = item.acceptanceCriteria;
    snapshot.confirmationNotes = item.confirmationNotes;
    snapshot.status = toRaw(item.status);
    snapshot.userEdited = item.isContentUserEdited();
    snapshot.createdAt = item.createdAt;
    if (location == Location::archive)
        snapshot.archivedAt = item.scheduledDate;
    snapshot.groupID = item.groupID;

    return TaskHistoryRecord(snapshot, placementOf(item, location), executionRunIDs);
}

std::optional<TaskHistoryPlacement> TimelineStore::historyPlacement(const QString& id) const
{
    const std::optional<TimelineItem> item = storedItem(id);
    if (!item)
        return std::nullopt;
    return placementOf(*item, storedLocation(id).value_or(TaskHistoryRecord::Location::archive));
}

} // namespace vesk
