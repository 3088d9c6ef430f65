#pragma once

#include "core/conversation/conversation_draft_task.h"
#include "core/conversation/conversation_schedule.h"
#include "core/delivery/agent_auto_submitter.h"
#include "core/delivery/agent_composer_filler.h"
#include "core/dispatch/agent_dispatcher.h"
#include "core/execution/agent_tool_registry.h"
#include "core/planning/agent_session_context_reader.h"
#include "core/segmentation/pending_action.h"
#include "core/timeline/timeline_store.h"
#include "core/tools/conversation_create_instance.h"
#include "core/tools/conversation_edit_request.h"
#include "core/tools/conversation_edit_result.h"
#include "core/tools/conversation_unschedule_request.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

namespace vesk {

class AgentDiscoveryService;
class AgentExecutionStore;
class Clock;
class SessionStore;
class TaskMergeLedger;

// What a delivery reaches the desktop and the run store through. The application fills it once
// from the real dispatcher, accessibility bridge and run monitor; tests put fakes in. Everything it
// points to must outlive the deliveries started with it (the paths, watchdogs and monitors run
// on as tasks nobody holds). Main thread.
struct DeliveryServices {
    AgentExecutionStore* executions = nullptr;
    AgentDiscoveryService* discovery = nullptr;  // refreshed before each route; may be null
    Clock* clock = nullptr;                      // the submit watchdog's wait and every store time
    std::shared_ptr<TaskMergeLedger> ledger;     // null: TaskMergeLedger::shared()

    // Whether this application may use the accessibility interface (never prompts).
    std::function<bool()> accessibilityGranted;
    // AgentDispatcher::dispatch, openWithClipboard and appendToSession.
    std::function<QCoro::Task<void>(QString prompt, AgentTarget target)> openDeepLink;
    std::function<QCoro::Task<void>(QString prompt, AgentTarget target)> openWithClipboard;
    std::function<QCoro::Task<void>(QString prompt, QString sessionID, AgentTarget target,
                                    AgentDispatcher::UpdateHandler onUpdate)>
        appendToSession;
    // The composer fill and the automatic submission, each run off the main thread.
    std::function<QCoro::Task<AgentComposerFillOutcome>(QString prompt, AgentToolDescriptor descriptor)> fillComposer;
    std::function<QCoro::Task<AgentAutoSubmitOutcome>(QString prompt, AgentTarget target)> autoSubmit;
    // Starts following the run in the tool's own store (one loop per run); nobody waits for it.
    std::function<void(const QString& runID)> requestMonitoring;
    // Stopped when the owner goes: submit watchdogs still waiting end without touching the store.
    std::stop_token stop;
};

// Accepting a suggestion card onto a day of the plan, in two halves: the plan input made from the
// card, and the marking of the card once the plan store has taken it (created, or found the same
// task already there). Main thread.
namespace WorkItemActionCoordinator {

// --- Editing ---

// Applies a draft mutation to the stored draft with the id; calls it only when there is one.
using UpdateDraft = std::function<void(const QUuid& id, const std::function<void(ConversationDraftTask&)>& mutation)>;

// One chat edit applied to every referenced plan item, pending suggestion card and draft, each
// completely before the next: a value changed since the chat read it, and the user's own edits
// (unless the request allows overwriting them), are never overwritten. Main thread; never throws.
QList<ConversationEditResult> edit(const ConversationEditRequest& request, TimelineStore& timeline,
                                   SessionStore& sessions, const UpdateDraft& updateDraft,
                                   const QTimeZone& timeZone = QTimeZone::systemTimeZone());

// --- Delivery ---

// (task id, message for the user, whether the message reports a failure)
using Notify = std::function<void(const QString& taskID, const QString& message, bool isFailure)>;

// Hands a run's prompt to its tool by the tool's channel and returns at once: records
// openingTool (the one write whose refusal ends the delivery, reported as evidence), then starts
// the deep-link, accessibility or loopback path as a task. `handoffCompletion` is called exactly
// once, after the path's writes for the hand-over. `recollection` is read only by the loopback
// channel (the CodePilot session to continue); without one it falls back to the clipboard.
// False when the move could not be saved: then nothing is delivered and `notify` says so as a
// failure ("无法保存派发记录：…").
bool transmit(const DeliveryServices& services, const QString& taskID, const QString& prompt, const QString& runID,
              AgentTarget target, const std::optional<AgentSessionRecollection>& recollection, Notify notify,
              std::function<void()> handoffCompletion);

// The paths under transmit, each writing its steps into the run.
QCoro::Task<void> sendWithAutoSubmit(DeliveryServices services, QString taskID, AgentTarget target, QString prompt,
                                     QString runID, Notify notify);
QCoro::Task<void> submitAndSettle(DeliveryServices services, QString taskID, AgentTarget target, QString prompt,
                                  QString runID, Notify notify);
void sendViaUIAutomation(const DeliveryServices& services, const QString& taskID, AgentTarget target,
                         const QString& prompt, const QString& runID, Notify notify,
                         std::function<void()> handoffCompletion);
QCoro::Task<void> sendViaClipboard(DeliveryServices services, QString taskID, AgentTarget target, QString prompt,
                                   QString runID, Notify notify, std::optional<QString> fillFailure,
                                   AgentDispatchStage failureStage, QString failureCode);
// Returns once the stream has started (or the clipboard fallback has ended); the stream's updates
// reach the run through applyCodePilot, one at a time, in order.
QCoro::Task<void> sendViaLocalHTTP(DeliveryServices services, QString taskID, AgentTarget target, QString prompt,
                                   std::optional<AgentSessionRecollection> session, QString runID, Notify notify);
// One update of a CodePilot reply applied to the run; nothing for a run that is gone or settled.
void applyCodePilot(const DeliveryServices& services, const CodePilotStreamUpdate& update, const QString& runID);

// The text of a failure as the user sees it.
QString failureDescription(const std::exception& error);

// --- Draft dispatch ---

class DispatchResult {
public:
    enum class Kind { dispatched, blockedByActiveRun, failed, stalled, blockedUnacknowledged, targetMissing };

    static DispatchResult dispatched(QString runID) { return {Kind::dispatched, std::move(runID), 0}; }
    static DispatchResult blockedByActiveRun(QString statusText) { return {Kind::blockedByActiveRun, std::move(statusText), 0}; }
    static DispatchResult failed(QString reason) { return {Kind::failed, std::move(reason), 0}; }
    static DispatchResult stalled(QString reason) { return {Kind::stalled, std::move(reason), 0}; }
    static DispatchResult blockedUnacknowledged(int missing) { return {Kind::blockedUnacknowledged, {}, missing}; }
    static DispatchResult targetMissing() { return {Kind::targetMissing, {}, 0}; }

    Kind kind() const { return kind_; }
    // The run id, status label, reason or nothing, by kind.
    const QString& text() const { return text_; }
    int missing() const { return missing_; }
    bool operator==(const DispatchResult&) const = default;

private:
    DispatchResult(Kind kind, QString text, int missing)
        : kind_(kind)
        , text_(std::move(text))
        , missing_(missing)
    {
    }
    Kind kind_;
    QString text_;
    int missing_;
};

struct DraftDispatchOutcome {
    ConversationDraftTask draft;
    DispatchResult result;
};

// Dispatches the confirmed drafts one after another through the serial queue, in the caller's
// task: each is resolved to an installed tool, gated by its acknowledgements and by the duplicate
// guard, gets its run and is handed over; after a delivered draft the queue waits up to 30 s for
// its submission to be confirmed. One result per draft, in order; a queue stopped by the timeout
// or by `token` marks the draft it stopped on and every later one stalled. Never throws.
QCoro::Task<QList<DraftDispatchOutcome>> dispatchDrafts(DeliveryServices services, QList<ConversationDraftTask> drafts,
                                                        QUuid sessionID, ConversationDispatchConfirmation confirmation,
                                                        std::stop_token token = {});

// The card's fields as a plan input for `on` (only its calendar day counts): the kind maps to a
// category (communication and meeting to communication, documentation to review, the rest to
// routine), the priority 1/2/3 to high/medium/low and any other number to none. Pure.
TimelineStore::SuggestedItemInput suggestionInput(const PendingAction& action, const QDateTime& on);

// The card becomes done (no resolver, so the store records the user) and an accepted decision
// without source, stamped `at`, lands in that day's decision log; the inbox is written once.
void markAccepted(const PendingAction& action, SessionStore& sessions, const QDateTime& at);

// --- Scheduling and adoption ---
// Every operation resolves each incoming id through the plan store's merge ledger first, answers
// one result per reference in the caller's order (the reference as given), never throws and never
// undoes what it did for earlier references. Main thread; `now` stamps decisions and new items,
// `timeZone` is the user's for clock times.

using DraftsByID = QMap<QUuid, ConversationDraftTask>;

// A stored source name (`sourceTaskName`) as the user reads it: the name every item made from a
// chat draft stores ("对话草案") in the running language; any other, a recognised task's own
// name, as it is. What the model reads keeps the stored name.
QString shownSourceName(const QString& storedName);

// `hour`:`minute` on `day` in `timeZone`: a time in a daylight-saving gap moves to the next time
// that exists, a time that exists twice takes the first. Nothing only for an invalid day.
std::optional<QDateTime> transferClockTime(int hour, int minute, const QDate& day, const QTimeZone& timeZone);

// Puts plan items, pending suggestions and chat drafts onto the request's day (or explicit time),
// inside one batch-write scope of each store. A request of suggestions only goes through the batch.
QList<ConversationScheduleResult> schedule(const ConversationScheduleRequest& request, const DraftsByID& draftsByID,
                                           TimelineStore& timeline, SessionStore& sessions, const QDateTime& now,
                                           const QTimeZone& timeZone = QTimeZone::systemTimeZone());
// A new dated plan item, flagged as a deliberate new instance of a task.
ConversationCreateInstanceResult createInstance(const ConversationCreateInstanceRequest& request, TimelineStore& timeline,
                                                const QDateTime& now,
                                                const QTimeZone& timeZone = QTimeZone::systemTimeZone());
// Planned items back to the unscheduled list.
QList<ConversationScheduleResult> unschedule(const ConversationUnscheduleRequest& request, TimelineStore& timeline);
// After a draft was handed to a tool: the task stands in the plan (adopted into the unscheduled
// list unless it is already there). True when it stands there afterwards.
bool materializeDispatchedDraft(const WorkItemReference& reference, const DraftsByID& draftsByID, TimelineStore& timeline,
                                SessionStore& sessions, const QDateTime& now);
// Into the plan's unscheduled list: suggestions (their cards closed as accepted) and drafts.
QList<ConversationScheduleResult> adoptToUnscheduled(const QList<WorkItemReference>& references,
                                                     const DraftsByID& draftsByID, TimelineStore& timeline,
                                                     SessionStore& sessions, const QDateTime& now);
// Closes the card (by the given id, else the resolved one) once `targetID` stands for it: done with
// an accepted decision unless already so, and the plan's merge ledger records the card as absorbed.
void completeAdoption(const QString& suggestionID, const QString& resolvedID, const QString& targetID,
                      SessionStore& sessions, TimelineStore& timeline, const QDateTime& now);
// A request of suggestions only: every pending card reaches the plan store in one call.
QList<ConversationScheduleResult> scheduleSuggestionBatch(const ConversationScheduleRequest& request,
                                                          TimelineStore& timeline, SessionStore& sessions,
                                                          const QDateTime& now);

} // namespace WorkItemActionCoordinator

} // namespace vesk
