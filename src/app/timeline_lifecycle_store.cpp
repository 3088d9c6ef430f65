#include "app/timeline_lifecycle_store.h"

#include "app/app_operation_undo.h"
#include "core/oplog/operation_record.h"
#include "core/timeline/timeline_store.h"

namespace vesk {

TimelineLifecycleStore::TimelineLifecycleStore(QPointer<TimelineStore> timeline)
    : timeline_(std::move(timeline))
{
}

std::optional<TaskLifecycleItem> TimelineLifecycleStore::lifecycleItem(const QString& id)
{
    if (!timeline_)
        return std::nullopt;
    const std::optional<TimelineItem> item = timeline_->workItem(id);
    if (!item)
        return std::nullopt;
    return TaskLifecycleItem{item->id,
                             item->title,
                             item->detail,
                             item->scheduledDate,
                             item->status == TimelineItemStatus::done,
                             item->source == TimelineItemSource::calendar};
}

OperationState TimelineLifecycleStore::operationState(const QString& itemID)
{
    if (!timeline_)
        return OperationState::absent();
    // Exactly what the undo of plan items records, so the service compares in the undo's form.
    TimelineItemUndoHandler handler(timeline_);
    return handler.currentState({OperationObjectKind::timelineItem, itemID}, TimelineItemUndoHandler::allFields());
}

bool TimelineLifecycleStore::softDelete(const QString& id)
{
    return timeline_ && timeline_->softDeleteItem(id);
}

bool TimelineLifecycleStore::markDone(const QString& id)
{
    return timeline_ && timeline_->markItemDone(id);
}

} // namespace vesk
