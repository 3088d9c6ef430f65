#include "core/dispatch/work_item_action_coordinator.h"

#include "core/segmentation/suggestion_decision.h"
#include "core/sessions/session_store.h"

#include <QScopeGuard>
#include <QUuid>

namespace vesk::WorkItemActionCoordinator {

namespace {

TimelineCategory categoryOf(ActionType type)
{
    switch (type) {
    case ActionType::communication:
    case ActionType::meeting: return TimelineCategory::communication;
    case ActionType::documentation: return TimelineCategory::review;
    case ActionType::action:
    case ActionType::attention: return TimelineCategory::routine;
    }
    return TimelineCategory::routine;
}

} // namespace

TimelineStore::SuggestedItemInput suggestionInput(const PendingAction& action, const QDateTime& on)
{
    TimelineStore::SuggestedItemInput input;
    input.id = action.id;
    input.title = action.title;
    input.detail = action.detail;
    input.deliverable = action.deliverable;
    input.category = categoryOf(action.actionType);
    input.priority = taskPriorityFromRaw(action.priority);
    input.projectID = action.projectID;
    input.recipientName = action.recipientName;
    input.sourceTaskName = action.sourceTaskName;
    input.suggestionConfidence = double(action.confidence);
    input.acceptanceCriteria = action.acceptanceCriteria;
    input.confirmationNotes = action.confirmationNotes;
    input.explicitNewInstance = false;
    input.targetDate = on;
    return input;
}

void markAccepted(const PendingAction& action, SessionStore& sessions, const QDateTime& at)
{
    // The status and the decision each ask for the inbox's write: one write carries both.
    sessions.beginBatchWrites();
    const auto written = qScopeGuard([&sessions] { sessions.endBatchWrites(); });
    sessions.updatePendingActionStatus(action.id, ActionStatus::done, std::nullopt);
    SuggestionDecision decision;
    decision.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    decision.actionId = action.id;
    decision.actionTitle = action.title;
    decision.actionType = action.actionType;
    decision.decision = DecisionType::accepted;
    decision.timestamp = at;
    sessions.recordDecision(decision);
}

} // namespace vesk::WorkItemActionCoordinator
