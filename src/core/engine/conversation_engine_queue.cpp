#include "core/engine/conversation_engine.h"

#include "core/base/background.h"

#include <QPointer>

namespace vesk {

namespace {

const QString queueLogTag = QStringLiteral("[Conversation]");

// The body of one queued turn. It holds the engine weakly: an engine released while turns wait
// ends every waiting turn right after its predecessor, without running it or its bookkeeping. The
// handle's latch opens on every way out, so the next turn never waits forever.
QCoro::Task<void> queuedTurn(QPointer<ConversationEngine> engine, std::shared_ptr<TurnLatch> predecessor,
                             std::shared_ptr<TurnHandle> handle, std::function<QCoro::Task<void>(std::shared_ptr<TurnHandle>)> body)
{
    struct OpenOnExit {
        std::shared_ptr<TurnLatch> latch;
        ~OpenOnExit() { latch->open(); }
    } opener{handle->task};
    // Named tasks: temporaries inside a co_await expression are destroyed twice by this compiler.
    QCoro::Task<void> waiting = awaitLatch(std::move(predecessor));
    co_await std::move(waiting);
    if (!engine)
        co_return;
    QCoro::Task<void> turn = body(handle);
    co_await std::move(turn);
}

} // namespace

void ConversationEngine::respond(const QUuid& sessionID, qint64 turn, const QString& userText,
                                 const std::optional<QString>& quotedSnippet, const std::optional<QUuid>& quotedMessageID)
{
    removeKey(optimisticIdleSessions_, sessionID, &ConversationEngine::optimisticIdleSessionsChanged);
    inFlightBySession_[sessionID] += 1;
    emit inFlightBySessionChanged();
    std::shared_ptr<TurnLatch> predecessor = turnTails_.value(sessionID);
    pendingTurns_[sessionID].append(turn);
    auto handle = std::make_shared<TurnHandle>();
    turnTails_.insert(sessionID, handle->task);

    QPointer<ConversationEngine> weak(this);
    auto body = [weak, sessionID, turn, userText, quotedSnippet,
                 quotedMessageID](std::shared_ptr<TurnHandle> handle) -> QCoro::Task<void> {
        ConversationEngine* self = weak.data();
        self->activeTurnHandles_.insert(sessionID, handle);
        self->removeKey(self->optimisticIdleSessions_, sessionID, &ConversationEngine::optimisticIdleSessionsChanged);
        self->processingTurn_.insert(sessionID, turn);
        TurnRequest request{sessionID, userText, quotedSnippet, quotedMessageID, turn, handle->stop.get_token()};
        QCoro::Task<void> running = self->runTurn(std::move(request));
        co_await std::move(running);
        if (!weak)
            co_return;
        self->processingTurn_.remove(sessionID);
        self->finishInFlight(sessionID);
        const auto pending = self->pendingTurns_.find(sessionID);
        if (pending != self->pendingTurns_.end())
            pending->removeAll(turn);
        if (self->cancelledTurn_.value(sessionID, -1) == turn)
            self->cancelledTurn_.remove(sessionID);
        self->scheduleSummaryCheck(sessionID);
        self->memoryReview_->turnFinished(sessionID, turn);
        const auto active = self->activeTurnHandles_.constFind(sessionID);
        if (active != self->activeTurnHandles_.constEnd() && *active == handle)
            self->activeTurnHandles_.remove(sessionID);
    };
    startDetached(queuedTurn(weak, std::move(predecessor), handle, std::move(body)), queueLogTag);
}

QCoro::Task<void> ConversationEngine::runTurn(TurnRequest request)
{
    QPointer<ConversationEngine> weak(this);
    const QUuid sessionID = request.sessionID;
    if (std::shared_ptr<TurnLatch> dispatch = dispatchTails_.value(sessionID)) {
        QCoro::Task<void> waiting = awaitLatch(std::move(dispatch));
        co_await std::move(waiting);
        if (!weak)
            co_return;
    }
    if (const std::optional<QString> refusal = skills_->invokeFromText(request.userText, sessionID)) {
        noteReceipt(*refusal, sessionID);
        co_return;
    }
    if (agentPathAvailable()) {
        QCoro::Task<void> agent = runAgentTurn(request, toolHost_, structuredReplyProvider_);
        co_await std::move(agent);
    } else if (localTurnPath_) {
        // A copy in this frame: the path's captures must outlive an engine released meanwhile.
        LocalTurnPath path = localTurnPath_;
        QCoro::Task<void> local = path(*this, request);
        co_await std::move(local);
    }
    if (weak)
        skills_->endTurn(sessionID);
}

void ConversationEngine::cancelAgentTurn(const QUuid& sessionID)
{
    if (indexOfSession(sessionID) < 0)
        return;
    cancelRequestedAt_[sessionID] += 1;
    const QList<qint64> pending = pendingTurns_.value(sessionID);
    if (!pending.isEmpty())
        cancelledTurn_.insert(sessionID, pending.first());
    if (const std::shared_ptr<TurnHandle> handle = activeTurnHandles_.value(sessionID))
        handle->stop.request_stop();
    if (inFlightBySession_.value(sessionID) >= 1 && !optimisticIdleSessions_.contains(sessionID)) {
        optimisticIdleSessions_.insert(sessionID);
        emit optimisticIdleSessionsChanged();
    }
}

// --- live progress -------------------------------------------------------------------------------

bool ConversationEngine::isResponding(const QUuid& sessionID) const
{
    return inFlightBySession_.value(sessionID) > 0 && !optimisticIdleSessions_.contains(sessionID);
}

int ConversationEngine::inFlightCount(const QUuid& sessionID) const
{
    return optimisticIdleSessions_.contains(sessionID) ? 0 : inFlightBySession_.value(sessionID);
}

std::optional<ConversationTurnProgress> ConversationEngine::turnProgress(const QUuid& sessionID) const
{
    const auto it = turnProgressBySession_.constFind(sessionID);
    if (it == turnProgressBySession_.constEnd())
        return std::nullopt;
    return *it;
}

QList<TurnActivityStep> ConversationEngine::turnSteps(const QUuid& sessionID) const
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

bool ConversationEngine::isTurnStepsExpanded(const QUuid& sessionID) const
{
    return turnStepsExpandedBySession_.value(sessionID, true);
}

void ConversationEngine::setTurnStepsExpanded(bool expanded, const QUuid& sessionID)
{
    const auto it = turnStepsExpandedBySession_.constFind(sessionID);
    if (it != turnStepsExpandedBySession_.constEnd() && *it == expanded)
        return;
    turnStepsExpandedBySession_.insert(sessionID, expanded);
    emit turnStepsExpandedBySessionChanged();
}

QList<TurnActivityStep> ConversationEngine::completedTurnSteps(const QUuid& messageID) const
{
    return completedTurnStepsByMessageID_.value(messageID);
}

bool ConversationEngine::isCompletedTurnStepsExpanded(const QUuid& messageID) const
{
    return expandedCompletedTurnMessageIDs_.contains(messageID);
}

void ConversationEngine::setCompletedTurnStepsExpanded(bool expanded, const QUuid& messageID)
{
    if (expanded == expandedCompletedTurnMessageIDs_.contains(messageID))
        return;
    if (expanded)
        expandedCompletedTurnMessageIDs_.insert(messageID);
    else
        expandedCompletedTurnMessageIDs_.remove(messageID);
    emit expandedCompletedTurnMessageIDsChanged();
}

void ConversationEngine::toggleCompletedTurnStepsExpanded(const QUuid& messageID)
{
    setCompletedTurnStepsExpanded(!isCompletedTurnStepsExpanded(messageID), messageID);
}

void ConversationEngine::noteTurnEvent(const ConversationTurnEvent& event)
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
        removeKey(pendingCompletedTurnStepsBySession_, sessionID, &ConversationEngine::pendingCompletedTurnStepsBySessionChanged);
    }
    clearInFlightTurnState(sessionID);
}

void ConversationEngine::clearInFlightTurnState(const QUuid& sessionID)
{
    removeKey(turnProgressBySession_, sessionID, &ConversationEngine::turnProgressBySessionChanged);
    removeKey(turnStepsBySession_, sessionID, &ConversationEngine::turnStepsBySessionChanged);
    removeKey(activeTurnIDBySession_, sessionID, &ConversationEngine::activeTurnIDBySessionChanged);
    removeKey(turnStepsExpandedBySession_, sessionID, &ConversationEngine::turnStepsExpandedBySessionChanged);
}

void ConversationEngine::finishInFlight(const QUuid& sessionID)
{
    const int count = inFlightBySession_.value(sessionID, 1) - 1;
    if (count > 0) {
        inFlightBySession_.insert(sessionID, count);
        emit inFlightBySessionChanged();
        return;
    }
    removeKey(inFlightBySession_, sessionID, &ConversationEngine::inFlightBySessionChanged);
    removeKey(optimisticIdleSessions_, sessionID, &ConversationEngine::optimisticIdleSessionsChanged);
    clearInFlightTurnState(sessionID);
    removeKey(pendingCompletedTurnStepsBySession_, sessionID, &ConversationEngine::pendingCompletedTurnStepsBySessionChanged);
}

} // namespace vesk
