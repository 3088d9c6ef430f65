#pragma once

#include "core/dispatch/work_item_action_coordinator.h"
#include "core/tools/operation_receipt.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

namespace vesk {

// One receipt per confirmed draft, in order, for the chat: a draft that reached its tool carries
// its run (the run's state when the store has it, else the hand-over still pending); one that did
// not is failed with what the dispatcher said. `runs` are the run store's. Pure.
QList<OperationReceipt> confirmedDraftReceipts(const QList<WorkItemActionCoordinator::DraftDispatchOutcome>& outcomes,
                                               const QUuid& sessionID, const QList<AgentExecutionRun>& runs,
                                               const QDateTime& now);

} // namespace vesk
