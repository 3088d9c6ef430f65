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
    progress_->turnQueued(sessionID);
    std::shared_ptr<TurnLatch> predecessor = turnTails_.value(sessionID);
    pendingTurns_[sessionID].append(turn);
    auto handle = std::make_shared<TurnHandle>();
    turnTails_.insert(sessionID, handle->task);

    QPointer<ConversationEngine> weak(this);
    auto body = [weak, sessionID, turn, userText, quotedSnippet,
                 quotedMessageID](std::shared_ptr<TurnHandle> handle) -> QCoro::Task<void> {
        ConversationEngine* self = weak.data();
        self->activeTurnHandles_.insert(sessionID, handle);
        self->progress_->turnStarted(sessionID);
        self->processingTurn_.insert(sessionID, turn);
        TurnRequest request{sessionID, userText, quotedSnippet, quotedMessageID, turn, handle->stop.get_token()};
        QCoro::Task<void> running = self->runTurn(std::move(request));
        co_await std::move(running);
        if (!weak)
            co_return;
        self->processingTurn_.remove(sessionID);
        self->progress_->turnFinished(sessionID);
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
    progress_->stopRequested(sessionID);
}

} // namespace vesk
