#include "core/engine/live_turn_progress.h"

namespace vesk {

LiveTurnProgress::LiveTurnProgress(QObject* parent)
    : QObject(parent)
{
}

void LiveTurnProgress::turnQueued(const QUuid& sessionID)
{
    removeKey(optimisticIdleSessions_, sessionID, &LiveTurnProgress::optimisticIdleSessionsChanged);
    inFlightBySession_[sessionID] += 1;
    emit inFlightBySessionChanged();
}

void LiveTurnProgress::turnStarted(const QUuid& sessionID)
{
    removeKey(optimisticIdleSessions_, sessionID, &LiveTurnProgress::optimisticIdleSessionsChanged);
}

void LiveTurnProgress::stopRequested(const QUuid& sessionID)
{
    if (inFlightBySession_.value(sessionID) >= 1 && !optimisticIdleSessions_.contains(sessionID)) {
        optimisticIdleSessions_.insert(sessionID);
        emit optimisticIdleSessionsChanged();
    }
}

void LiveTurnProgress::replyPosted(const QUuid& messageID, const QUuid& sessionID)
{
    const QList<TurnActivityStep> archive = pendingCompletedTurnStepsBySession_.take(sessionID);
    if (archive.isEmpty())
        return;
    emit pendingCompletedTurnStepsBySessionChanged();
    completedTurnStepsByMessageID_.insert(messageID, archive);
    emit completedTurnStepsByMessageIDChanged();
    removeKey(expandedCompletedTurnMessageIDs_, messageID, &LiveTurnProgress::expandedCompletedTurnMessageIDsChanged);
}

void LiveTurnProgress::forgetMessages(const QList<QUuid>& messageIDs)
{
    for (const QUuid& messageID : messageIDs) {
        removeKey(completedTurnStepsByMessageID_, messageID, &LiveTurnProgress::completedTurnStepsByMessageIDChanged);
        removeKey(expandedCompletedTurnMessageIDs_, messageID, &LiveTurnProgress::expandedCompletedTurnMessageIDsChanged);
    }
}

bool LiveTurnProgress::isResponding(const QUuid& sessionID) const
{
    return inFlightBySession_.value(sessionID) > 0 && !optimisticIdleSessions_.contains(sessionID);
}

int LiveTurnProgress::inFlightCount(const QUuid& sessionID) const
{
    return optimisticIdleSessions_.contains(sessionID) ? 0 : inFlightBySession_.value(sessionID);
}

std::optional<ConversationTurnProgress> LiveTurnProgress::turnProgress(const QUuid& sessionID) const
{
    const auto it = turnProgressBySession_.constFind(sessionID);
    if (it == turnProgressBySession_.constEnd())
        return std::nullopt;
    return *it;
}

QList<TurnActivityStep> LiveTurnProgress::turnSteps(const QUuid& sessionID) const
{
    const QList<TurnActivityStep> live = turnStepsBySession_.value(sessionID);
    if (!live.isEmpty())
        return live;
    if (isResponding(sessionID)) {
        return {TurnActivityStep(QStringLiteral("model-1"), QStringLiteral("思考与理解意图"),
                                 TurnActivityStep::StepState::running, 1, TurnActivityStep::StepKind::modelThinking)};
    }
    return {};
}

bool LiveTurnProgress::isTurnStepsExpanded(const QUuid& sessionID) const
{
    return turnStepsExpandedBySession_.value(sessionID, true);
}

void LiveTurnProgress::setTurnStepsExpanded(bool expanded, const QUuid& sessionID)
{
    const auto it = turnStepsExpandedBySession_.constFind(sessionID);
    if (it != turnStepsExpandedBySession_.constEnd() && *it == expanded)
        return;
    turnStepsExpandedBySession_.insert(sessionID, expanded);
    emit turnStepsExpandedBySessionChanged();
}

QList<TurnActivityStep> LiveTurnProgress::completedTurnSteps(const QUuid& messageID) const
{
    return completedTurnStepsByMessageID_.value(messageID);
}

bool LiveTurnProgress::isCompletedTurnStepsExpanded(const QUuid& messageID) const
{
    return expandedCompletedTurnMessageIDs_.contains(messageID);
}

void LiveTurnProgress::setCompletedTurnStepsExpanded(bool expanded, const QUuid& messageID)
{
    if (expanded == expandedCompletedTurnMessageIDs_.contains(messageID))
        return;
    if (expanded)
        expandedCompletedTurnMessageIDs_.insert(messageID);
    else
        expandedCompletedTurnMessageIDs_.remove(messageID);
    emit expandedCompletedTurnMessageIDsChanged();
}

void LiveTurnProgress::toggleCompletedTurnStepsExpanded(const QUuid& messageID)
{
    setCompletedTurnStepsExpanded(!isCompletedTurnStepsExpanded(messageID), messageID);
}

void LiveTurnProgress::noteTurnEvent(const ConversationTurnEvent& event)
{
    const QUuid sessionID = event.sessionID();
    if (const std::optional<ConversationTurnProgress> progress = event.progress()) {
        const auto current = turnProgressBySession_.constFind(sessionID);
        if (current == turnProgressBySession_.constEnd() || !(*current == *progress)) {
            turnProgressBySession_.insert(sessionID, *progress);
            emit turnProgressBySessionChanged();
        }
        QList<TurnActivityStep> steps = turnStepsBySession_.value(sessionID);
        std::optional<QString> activeTurnID;
        if (const auto it = activeTurnIDBySession_.constFind(sessionID); it != activeTurnIDBySession_.constEnd())
            activeTurnID = *it;
        const bool wasActive = activeTurnID == progress->turnID;
        progress->apply(steps, activeTurnID);
        if (turnStepsBySession_.value(sessionID) != steps || !turnStepsBySession_.contains(sessionID)) {
            turnStepsBySession_.insert(sessionID, steps);
            emit turnStepsBySessionChanged();
        }
        if (activeTurnID && activeTurnIDBySession_.value(sessionID) != *activeTurnID) {
            activeTurnIDBySession_.insert(sessionID, *activeTurnID);
            emit activeTurnIDBySessionChanged();
        }
        if (!wasActive && !turnStepsExpandedBySession_.contains(sessionID)) {
            turnStepsExpandedBySession_.insert(sessionID, true);
            emit turnStepsExpandedBySessionChanged();
        }
        return;
    }
    auto fallback = TurnActivityStep::StepState::succeeded;
    if (const auto* stopped = std::get_if<ConversationTurnEvent::Stopped>(&event.value)) {
        const bool clean = stopped->stopReason == ConversationAgentStopReason::completed
                           || stopped->stopReason == ConversationAgentStopReason::awaitingReview;
        fallback = clean ? TurnActivityStep::StepState::succeeded : TurnActivityStep::StepState::failed;
    }
    const QList<TurnActivityStep> archive =
        TurnActivityStep::finalizedArchive(turnStepsBySession_.value(sessionID), fallback);
    if (!archive.isEmpty()) {
        if (pendingCompletedTurnStepsBySession_.value(sessionID) != archive
            || !pendingCompletedTurnStepsBySession_.contains(sessionID)) {
            pendingCompletedTurnStepsBySession_.insert(sessionID, archive);
            emit pendingCompletedTurnStepsBySessionChanged();
        }
    } else {
        removeKey(pendingCompletedTurnStepsBySession_, sessionID, &LiveTurnProgress::pendingCompletedTurnStepsBySessionChanged);
    }
    clearInFlightTurnState(sessionID);
}

void LiveTurnProgress::clearInFlightTurnState(const QUuid& sessionID)
{
    removeKey(turnProgressBySession_, sessionID, &LiveTurnProgress::turnProgressBySessionChanged);
    removeKey(turnStepsBySession_, sessionID, &LiveTurnProgress::turnStepsBySessionChanged);
    removeKey(activeTurnIDBySession_, sessionID, &LiveTurnProgress::activeTurnIDBySessionChanged);
    removeKey(turnStepsExpandedBySession_, sessionID, &LiveTurnProgress::turnStepsExpandedBySessionChanged);
}

void LiveTurnProgress::turnFinished(const QUuid& sessionID)
{
    const int count = inFlightBySession_.value(sessionID, 1) - 1;
    if (count > 0) {
        inFlightBySession_.insert(sessionID, count);
        emit inFlightBySessionChanged();
        return;
    }
    removeKey(inFlightBySession_, sessionID, &LiveTurnProgress::inFlightBySessionChanged);
    removeKey(optimisticIdleSessions_, sessionID, &LiveTurnProgress::optimisticIdleSessionsChanged);
    clearInFlightTurnState(sessionID);
    removeKey(pendingCompletedTurnStepsBySession_, sessionID, &LiveTurnProgress::pendingCompletedTurnStepsBySessionChanged);
}

} // namespace vesk
