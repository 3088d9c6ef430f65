#pragma once

#include "core/tools/operation_effect.h"
#include "core/tools/work_item_reference.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>

#include <optional>

namespace vesk {

class ConversationEngine;
class SessionStore;
class TimelineStore;

// The before-and-after picture behind an undoable chat tool call. Built from the call's references
// before the tool acts, it records the state of every object each reference stands for: a plan
// item (through the merge ledger); a suggestion and the plan item it may become; a draft and the
// plan item it may become; nothing for a run. Afterwards effect() compares a reference's objects
// with what they are now. Holds the stores and the engine weakly. Main thread.
class AppOperationTracker {
public:
    AppOperationTracker(const QList<WorkItemReference>& refs, QPointer<TimelineStore> timeline,
                        QPointer<SessionStore> sessions, QPointer<ConversationEngine> conversations);

    // The effect of the reference at `position` (the call's order), with the changes of its objects
    // in their order, only the fields that differ; nothing outside the list or when nothing changed.
    std::optional<OperationEffect> effect(qsizetype position, const QString& kind) const;

    // Kind "create" for a plan item made just now: one change from absent to its fields; titled by
    // the item (its id when it has none). Nothing when no such item exists.
    static std::optional<OperationEffect> creationEffect(const QString& itemID, QPointer<TimelineStore> timeline);

private:
    using Key = QPair<QString, QString>; // kind, id
    OperationState currentState(const OperationObjectRef& object) const;

    QPointer<TimelineStore> timeline_;
    QPointer<SessionStore> sessions_;
    QPointer<ConversationEngine> conversations_;
    QList<QList<OperationObjectRef>> groups_;
    QMap<Key, OperationState> before_;
};

} // namespace vesk
