#pragma once

#include "app/a11y_announce.h"
#include "core/conversation/conversation_draft_task.h"
#include "core/conversation/conversation_session.h"
#include "core/dispatch/work_item_action_coordinator.h"
#include "core/planning/work_context_assembly.h"
#include "core/timeline/timeline_persistence.h"
#include "core/tools/operation_receipt.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>

namespace vesk {

class AgentExecutionStore;
class Clock;
class ConversationEngine;
class SessionStore;
class TimelineStore;

// Hands a batch of confirmed agent drafts to their tools, one after another; one result per draft
// in order (a draft missing from the answer is treated as one that got no result).
using ConfirmedDraftDispatch = std::function<QCoro::Task<QList<WorkItemActionCoordinator::DraftDispatchOutcome>>(
    QList<ConversationDraftTask> drafts, QUuid sessionID, ConversationDispatchConfirmation confirmation)>;

// What carrying out a confirmed review reaches. The stores are the state hub's, held weakly: when
// one is gone after the hand-over, nothing more is done and no receipt is given.
struct ConfirmedDraftServices {
    QPointer<ConversationEngine> conversations;
    QPointer<TimelineStore> timeline;
    QPointer<SessionStore> sessions;
    QPointer<AgentExecutionStore> executions;
    Clock* clock = nullptr; // outlives the stores
    std::shared_ptr<A11yAnnounce> announcer;
    ConfirmedDraftDispatch dispatch;
    // The chat line of a draft handed over as run `runID` (the run may be missing); required.
    std::function<QString(const ConversationDraftTask& draft, const QString& runID)> receiptLine;
};

// Carries out the drafts the user confirmed on a chat review, in card order: the agent drafts go to
// `dispatch` in one call (awaited also when there is none), then every draft is settled: a personal
// one is put on the plan on its own day (else today), a handed-over one stays visible as a plan
// task. Then the session's task panel lets go of what was handled, one message with a line per
// draft and the pointer to the history goes into the chat, and the counts of handed-over and
// remaining drafts are announced. Returns exactly one receipt per draft, in order; a failure
// carries its reason unless the run stopped at the submission, which is the user's to finish in
// the tool. Main thread; the only suspension is the dispatch.
QCoro::Task<QList<OperationReceipt>> handleConfirmedDrafts(ConfirmedDraftServices services, QUuid sessionID,
                                                           QList<ConversationDraftTask> finalized,
                                                           ConversationDispatchConfirmation confirmation);

// Every status change of a run reaches the chat engine, which tells the conversation that
// dispatched it about a result once. The engine is held weakly; once it is gone nothing happens.
// Installs the run store's status callback; main thread.
void wireExecutionResultEvents(AgentExecutionStore& runs, ConversationEngine* engine);

// The context brief every chat prompt carries: the first 12 plan items of the store's days that are
// not done, earliest first, and the first 8 drafts of the conversations that are not archived, in
// the engine's order. The same text for every conversation; empty when there is neither. Pure.
QString conversationContextBrief(const QList<TimelineDay>& days, const QList<ConversationSession>& sessions,
                                 const QHash<QUuid, ConversationDraftTask>& drafts);

// The conversations as the work context reads them, in the engine's order, each with its drafts in
// its draft order; the drafts the engine holds for no listed conversation follow as one archived
// conversation, so they still name the runs made of them. Pure.
QList<WorkContextSources::Conversation> workContextConversations(const QList<ConversationSession>& sessions,
                                                                 const QHash<QUuid, ConversationDraftTask>& drafts);

} // namespace vesk
