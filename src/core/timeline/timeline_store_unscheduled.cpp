// The unscheduled list: items without a place on the day board.

#include "core/timeline/timeline_store.h"

#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/timeline/timeline_day_rules.h"

namespace vesk {

namespace {

qsizetype positionOf(const QList<TimelineItem>& items, const QString& id)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id == id)
            return i;
    }
    return -1;
}

} // namespace

TimelineStore::AddUnscheduledResult TimelineStore::addUnscheduledItem(const UnscheduledItemInput& input)
{
    const std::shared_ptr<TaskMergeLedger> mergeLedger = ledger();
    const QString primary = mergeLedger->primaryID(input.id);
    // The task already stands in the plan: answer the stored item, under which it is found.
    const TaskMergeLedger::Resolver resolver = mergeLedger->resolver();
    for (const QString& id : allItemIDs()) {
        if (resolver.primaryID(id) == primary)
            return {id, true};
    }
    const QString key = text::trimmed(input.title).toLower();
    const QDateTime current = now();
    for (const TimelineItem& item : openUnscheduledItems()) {
        if (text::trimmed(item.title).toLower() == key) {
            recordMerge(input.id, item.id, QStringLiteral("adopt"), input.title, input.detail, current);
            return {item.id, true};
        }
    }
    TimelineItem item;
    item.id = input.id;
    item.title = input.title;
    item.detail = input.detail;
    item.deliverable = input.deliverable;
    item.scheduledDate = current;
    item.category = input.category;
    item.status = TimelineItemStatus::planned;
    item.source = TimelineItemSource::aiInferred;
    item.createdAt = current;
    item.priority = input.priority;
    item.timeIsUserSpecified = false;
    item.projectID = input.projectID;
    item.recipientName = input.recipientName;
    item.sourceTaskName = input.sourceTaskName;
    item.suggestionConfidence = input.confidence;
    item.acceptanceCriteria = input.acceptanceCriteria;
    item.confirmationNotes = input.confirmationNotes;
    unscheduledItems_.append(item);
    emit unscheduledItemsChanged();
    // An adopted suggestion's card is closed in the inbox next: the item is on disk first.
    persistAndWait();
    if (onTaskConfirmed)
        onTaskConfirmed(item);
    logLine(logTag, QStringLiteral("addUnscheduledItem: '") + item.title + QLatin1Char('\''));
    return {input.id, false};
}

bool TimelineStore::isUnscheduled(const QString& id) const
{
    return positionOf(unscheduledItems_, id) >= 0;
}

QList<TimelineItem> TimelineStore::openUnscheduledItems() const
{
    QList<TimelineItem> open;
    for (const TimelineItem& item : unscheduledItems_) {
        if (item.isOpen())
            open.append(item);
    }
    return open;
}

bool TimelineStore::removeUnscheduledItem(const QString& id)
{
    const qsizetype position = positionOf(unscheduledItems_, id);
    if (position < 0)
        return false;
    const QString title = unscheduledItems_[position].title;
    unscheduledItems_.removeAt(position);
    emit unscheduledItemsChanged();
    persistIfNeeded();
    if (onTaskDeleted)
        onTaskDeleted(id);
    logLine(logTag, QStringLiteral("removeUnscheduledItem: ") + title);
    return true;
}

TimelineStore::UnscheduleOutcome TimelineStore::unschedule(const QString& id)
{
    using Kind = UnscheduleOutcome::Kind;
    if (isUnscheduled(id))
        return {Kind::alreadyUnscheduled, id, {}};
    const BucketPosition position = findBucketItem(id);
    if (!position.isValid()) {
        if (workItem(id))
            return {Kind::refused, {}, L10n::string(QStringLiteral("这条任务已在历史归档里，不能撤回到待排期"))};
        return {Kind::notFound, {}, {}};
    }
    const TimelineItem item = bucketItem(position);
    if (item.source == TimelineItemSource::calendar)
        return {Kind::refused, {}, L10n::string(QStringLiteral("日历同步来的事件不能撤回到待排期"))};
    if (item.status == TimelineItemStatus::done)
        return {Kind::refused, {}, L10n::string(QStringLiteral("已完成的任务不用再排期"))};
    removeBucketItem(position);
    bucketsChanged(position.later);
    unscheduledItems_.append(item);
    emit unscheduledItemsChanged();
    persistIfNeeded();
    if (onTaskConfirmed)
        onTaskConfirmed(item);
    logLine(logTag, QStringLiteral("unschedule: '") + item.title + QLatin1Char('\''));
    return {Kind::unscheduled, item.id, {}};
}

TimelineStore::ScheduleFromUnscheduledOutcome TimelineStore::scheduleUnscheduled(const QString& id, const QDateTime& on,
                                                                               const std::optional<QDateTime>& explicitTime)
{
    using Kind = ScheduleFromUnscheduledOutcome::Kind;
    const qsizetype position = positionOf(unscheduledItems_, id);
    if (position < 0)
        return {Kind::notFound, {}};
    const qsizetype target = dayIndex(explicitTime.value_or(on));
    if (target < 0)
        return {Kind::dayOutOfWindow, {}};
    TimelineItem item = unscheduledItems_[position];
    if (explicitTime) {
        item.scheduledDate = *explicitTime;
        item.timeIsUserSpecified = true;
    } else {
        item.scheduledDate = defaultStart(days_[target]);
        item.timeIsUserSpecified = false;
        item.scheduledDate = resolveConflict(item, days_[target]);
    }
    unscheduledItems_.removeAt(position);
    emit unscheduledItemsChanged();
    days_[target].items.append(item);
    sortDayItems();
    persistIfNeeded();
    if (onTaskConfirmed)
        onTaskConfirmed(item);
    logLine(logTag, QStringLiteral("scheduleUnscheduled: '") + item.title + QStringLiteral("' -> ")
                        + logDescription(item.scheduledDate));
    return {Kind::scheduled, item.id};
}

bool TimelineStore::updateUnscheduledItem(const TimelineItem& item)
{
    const qsizetype position = positionOf(unscheduledItems_, item.id);
    if (position < 0)
        return false;
    const qsizetype target = dayIndex(item.scheduledDate);
    if (item.scheduledDate != unscheduledItems_[position].scheduledDate && target >= 0) {
        unscheduledItems_.removeAt(position);
        days_[target].items.append(item);
        sortDayItems();
    } else {
        unscheduledItems_[position] = item;
    }
    emit unscheduledItemsChanged();
    persistIfNeeded();
    if (onTaskConfirmed)
        onTaskConfirmed(item);
    return true;
}

} // namespace vesk
