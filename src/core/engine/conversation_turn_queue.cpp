#include "core/engine/conversation_turn_queue.h"

#include "core/base/background.h"

#include <QPointer>

namespace vesk {

namespace {

const QString queueLogTag = QStringLiteral("[Conversation]");

// Holds the queue weakly: a queue released while turns wait ends every waiting turn right after
// its predecessor, without running it. The handle's latch opens on every way out.
QCoro::Task<void> queuedTurn(QPointer<ConversationTurnQueue> queue, std::shared_ptr<TurnLatch> predecessor,
                             std::shared_ptr<TurnHandle> handle, std::function<QCoro::Task<void>()> body)
{
    const LatchOpener opener{handle->task};
    // Named tasks: temporaries inside a co_await expression are destroyed twice by this compiler.
    QCoro::Task<void> waiting = awaitLatch(std::move(predecessor));
    co_await std::move(waiting);
    if (!queue)
        co_return;
    QCoro::Task<void> turn = body();
    co_await std::move(turn);
}

} // namespace

ConversationTurnQueue::ConversationTurnQueue(QObject* parent)
    : QObject(parent)
{
}

void ConversationTurnQueue::enqueue(const QUuid& sessionID, qint64 turn, Turn steps)
{
    std::shared_ptr<TurnLatch> predecessor = tails_.value(sessionID);
    pending_[sessionID].append(turn);
    auto handle = std::make_shared<TurnHandle>();
    tails_.insert(sessionID, handle->task);
    QPointer<ConversationTurnQueue> weak(this);
    auto body = [weak, sessionID, turn, steps = std::move(steps), handle]() -> QCoro::Task<void> {
        return weak->runQueued(sessionID, turn, steps, handle);
    };
    startDetached(queuedTurn(weak, std::move(predecessor), handle, std::move(body)), queueLogTag);
}

QCoro::Task<void> ConversationTurnQueue::runQueued(QUuid sessionID, qint64 turn, Turn steps, std::shared_ptr<TurnHandle> handle)
{
    QPointer<ConversationTurnQueue> weak(this);
    activeHandles_.insert(sessionID, handle);
    if (steps.started)
        steps.started();
    processing_.insert(sessionID, turn);
    if (steps.run) {
        QCoro::Task<void> running = steps.run(handle->stop.get_token());
        co_await std::move(running);
        if (!weak)
            co_return;
    }
    processing_.remove(sessionID);
    const auto pending = pending_.find(sessionID);
    if (pending != pending_.end())
        pending->removeAll(turn);
    if (cancelled_.value(sessionID, -1) == turn)
        cancelled_.remove(sessionID);
    if (steps.finished)
        steps.finished();
    if (!weak)
        co_return;
    const auto active = activeHandles_.constFind(sessionID);
    if (active != activeHandles_.constEnd() && *active == handle)
        activeHandles_.remove(sessionID);
}

std::optional<qint64> ConversationTurnQueue::processingTurn(const QUuid& sessionID) const
{
    if (const auto running = processing_.constFind(sessionID); running != processing_.constEnd())
        return *running;
    return std::nullopt;
}

bool ConversationTurnQueue::isCancelled(const QUuid& sessionID, qint64 turn) const
{
    const auto it = cancelled_.constFind(sessionID);
    return it != cancelled_.constEnd() && *it == turn;
}

void ConversationTurnQueue::requestStop(const QUuid& sessionID)
{
    stopRequests_[sessionID] += 1;
    const QList<qint64> pending = pending_.value(sessionID);
    if (!pending.isEmpty())
        cancelled_.insert(sessionID, pending.first());
    if (const std::shared_ptr<TurnHandle> handle = activeHandles_.value(sessionID))
        handle->stop.request_stop();
}

std::shared_ptr<TurnLatch> ConversationTurnQueue::chainSummaryCheck(const QUuid& sessionID, std::shared_ptr<TurnLatch> done)
{
    std::shared_ptr<TurnLatch> previous = summaryTails_.value(sessionID);
    summaryTails_.insert(sessionID, std::move(done));
    return previous;
}

void ConversationTurnQueue::forget(const QUuid& sessionID)
{
    tails_.remove(sessionID);
    pending_.remove(sessionID);
    cancelled_.remove(sessionID);
    stopRequests_.remove(sessionID);
    summaryTails_.remove(sessionID);
    dispatchTails_.remove(sessionID);
    activeHandles_.remove(sessionID);
    processing_.remove(sessionID);
}

} // namespace vesk
