#pragma once

#include "core/conversation/conversation_draft_task.h"
#include "core/conversation/conversation_session.h"
#include "core/dispatch/work_item_action_coordinator.h"
#include "core/timeline/timeline_persistence.h"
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

// The context brief every chat prompt carries: the first 12 plan items of the store's days that are
// not done, earliest first, and the first 8 drafts of the conversations that are not archived, in
// the engine's order. The same text for every conversation; empty when there is neither. Pure.
QString conversationContextBrief(const QList<TimelineDay>& days, const QList<ConversationSession>& sessions,
                                 const QHash<QUuid, ConversationDraftTask>& drafts);

} // namespace vesk
