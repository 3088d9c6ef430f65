#pragma once

#include "core/oplog/operation_undo_service.h"
#include "core/tools/operation_effect.h"

#include <QPointer>
#include <QSet>
#include <QString>

namespace vesk {

class SessionStore;
class TimelineStore;
struct PendingAction;
struct TimelineItem;

// Undo of the chat's changes to plan items: their seven recorded fields ("title", "detail",
// "scheduledDate" as seconds since 1970, "status", "timeIsUserSpecified", "contentIsUserEdited",
// "unscheduled"). Holds the plan store weakly and reports its absence as a failure. Main thread.
class TimelineItemUndoHandler final : public OperationUndoHandler {
public:
    static const QSet<QString>& allFields();

    explicit TimelineItemUndoHandler(QPointer<TimelineStore> timeline);

    // The item the plan store finds for the id (through the merge ledger), else absent.
    OperationState currentState(const OperationObjectRef& object, const QSet<QString>& fields) override;
    OperationRestoreOutcome restore(const OperationObjectRef& object, const OperationState& state) override;
    // Writes the plan and waits for it (and the archive's writes asked before it); the store's own
    // save failure when it was not written.
    OperationRestoreOutcome persistRestored() override;

    // The item's full state; `unscheduled` as the store places it.
    static OperationState state(const TimelineItem& item, bool unscheduled);

private:
    QPointer<TimelineStore> timeline_;
};

// Undo of the chat's changes to the suggestions the inbox shows: their "status", "title" and
// "detail". A suggestion is never removed by undo, and an answered one keeps its content. Holds
// the session store weakly. Main thread.
class PendingSuggestionUndoHandler final : public OperationUndoHandler {
public:
    static const QSet<QString>& allFields();

    explicit PendingSuggestionUndoHandler(QPointer<SessionStore> sessions);

    // The first visible suggestion with the id, else absent.
    OperationState currentState(const OperationObjectRef& object, const QSet<QString>& fields) override;
    OperationRestoreOutcome restore(const OperationObjectRef& object, const OperationState& state) override;
    // Waits for the inbox file and the day's decisions the restores changed.
    OperationRestoreOutcome persistRestored() override;

    static OperationState state(const PendingAction& action);

private:
    QPointer<SessionStore> sessions_;
};

} // namespace vesk
