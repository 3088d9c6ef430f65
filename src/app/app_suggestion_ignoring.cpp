#include "app/app_suggestion_ignoring.h"

#include "core/sessions/session_store.h"

#include <QUuid>

namespace vesk {

AppSuggestionIgnoring::AppSuggestionIgnoring(QPointer<SessionStore> sessions, const Clock& clock)
    : sessions_(std::move(sessions))
    , clock_(clock)
{
}

std::optional<PendingAction> AppSuggestionIgnoring::action(const WorkItemReference& ref) const
{
    if (!sessions_)
        return std::nullopt;
    for (const PendingAction& candidate : sessions_->visiblePendingActions()) {
        if (candidate.id == ref.id)
            return candidate;
    }
    return std::nullopt;
}

SuggestionLookup AppSuggestionIgnoring::lookupSuggestion(const WorkItemReference& ref)
{
    const std::optional<PendingAction> found = action(ref);
    if (!found)
        return {};
    std::optional<PendingStateAuthority::State> recorded;
    if (found->status == ActionStatus::done)
        recorded = PendingStateAuthority::State::adopted;
    else if (found->status == ActionStatus::skipped)
        recorded = PendingStateAuthority::State::skipped;
    // The authority wins over the card's own status: a card still marked pending whose task is
    // already in the plan counts as adopted.
    switch (PendingStateAuthority::state(found->id, recorded, sessions_->inboxFacts())) {
    case PendingStateAuthority::State::pending:
        return SuggestionLookup::pending(found->title, found->detail);
    case PendingStateAuthority::State::adopted:
        return {SuggestionLookup::Case::adopted, {}, std::nullopt};
    case PendingStateAuthority::State::skipped:
        break;
    }
    return {SuggestionLookup::Case::ignored, {}, std::nullopt};
}

bool AppSuggestionIgnoring::ignoreSuggestion(const WorkItemReference& ref)
{
    const std::optional<PendingAction> found = action(ref);
    if (!found)
        return false;
    SessionStore& sessions = *sessions_;
    sessions.updatePendingActionStatus(found->id, ActionStatus::skipped, std::nullopt);
    SuggestionDecision decision;
    decision.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    decision.actionId = found->id;
    decision.actionTitle = found->title;
    decision.actionType = found->actionType;
    decision.decision = DecisionType::skipped;
    decision.timestamp = clock_.now();
    sessions.recordDecision(decision);
    return true;
}

} // namespace vesk
