#include "app/app_operation_tracker.h"

#include "app/app_operation_undo.h"
#include "core/engine/conversation_engine.h"
#include "core/engine/session_draft_undo_handler.h"
#include "core/identity/task_merge_ledger.h"
#include "core/oplog/operation_record.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"

namespace vesk {

AppOperationTracker::AppOperationTracker(const QList<WorkItemReference>& refs, QPointer<TimelineStore> timeline,
                                         QPointer<SessionStore> sessions, QPointer<ConversationEngine> conversations)
    : timeline_(std::move(timeline))
    , sessions_(std::move(sessions))
    , conversations_(std::move(conversations))
{
    std::shared_ptr<TaskMergeLedger> ledger = conversations_ ? conversations_->mergeLedger() : TaskMergeLedger::shared();
    for (const WorkItemReference& ref : refs) {
        const QString primary = ledger ? ledger->primaryID(ref.id) : ref.id;
        QList<OperationObjectRef> group;
        switch (ref.source) {
        case WorkItemReference::Source::timeline:
            group = {{OperationObjectKind::timelineItem, primary}};
            break;
        // A suggestion or a draft may become the plan item of the same id, so that one is watched too.
        case WorkItemReference::Source::suggestion:
            group = {{OperationObjectKind::pendingSuggestion, primary}, {OperationObjectKind::timelineItem, primary}};
            break;
        case WorkItemReference::Source::sessionDraft:
            group = {{OperationObjectKind::sessionDraft, primary}, {OperationObjectKind::timelineItem, primary}};
            break;
        case WorkItemReference::Source::execution:
            break;
        }
        for (const OperationObjectRef& object : group) {
            const Key key{object.kind, object.id};
            if (!before_.contains(key))
                before_.insert(key, currentState(object));
        }
        groups_.append(group);
    }
}

OperationState AppOperationTracker::currentState(const OperationObjectRef& object) const
{
    if (object.kind == OperationObjectKind::timelineItem)
        return TimelineItemUndoHandler(timeline_).currentState(object, TimelineItemUndoHandler::allFields());
    if (object.kind == OperationObjectKind::pendingSuggestion)
        return PendingSuggestionUndoHandler(sessions_).currentState(object, PendingSuggestionUndoHandler::allFields());
    if (!conversations_)
        return OperationState::absent();
    const std::shared_ptr<OperationUndoHandler> handler = conversations_->journal().handlers().handler(object.kind);
    return handler ? handler->currentState(object, SessionDraftUndoHandler::allFields()) : OperationState::absent();
}

std::optional<OperationEffect> AppOperationTracker::effect(qsizetype position, const QString& kind) const
{
    if (position < 0 || position >= groups_.size())
        return std::nullopt;
    const QList<OperationObjectRef>& group = groups_.at(position);
    OperationEffect effect;
    effect.kind = kind;
    QList<OperationState> now;
    for (const OperationObjectRef& object : group) {
        const OperationState after = currentState(object);
        now.append(after);
        const OperationState before = before_.value(Key{object.kind, object.id}, OperationState::absent());
        if (std::optional<OperationChange> change = OperationChange::diff(object, before, after))
            effect.changes.append(*change);
    }
    if (effect.changes.isEmpty())
        return std::nullopt;
    for (const OperationState& state : now) {
        const std::optional<QString> title = state.fields.value(QStringLiteral("title")).stringValue();
        if (title && !title->isEmpty()) {
            effect.title = *title;
            break;
        }
    }
    if (effect.title.isEmpty())
        effect.title = group.first().id;
    return effect;
}

std::optional<OperationEffect> AppOperationTracker::creationEffect(const QString& itemID, QPointer<TimelineStore> timeline)
{
    const OperationObjectRef object{OperationObjectKind::timelineItem, itemID};
    const OperationState after =
        TimelineItemUndoHandler(std::move(timeline)).currentState(object, TimelineItemUndoHandler::allFields());
    std::optional<OperationChange> change = OperationChange::diff(object, OperationState::absent(), after);
    if (!change)
        return std::nullopt;
    const std::optional<QString> title = after.fields.value(QStringLiteral("title")).stringValue();
    return OperationEffect{QStringLiteral("create"), title.value_or(itemID), {*change}};
}

} // namespace vesk
