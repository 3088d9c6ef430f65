#pragma once

#include "core/engine/turn_latch.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vesk {

// The per-session queue of chat turns: each turn of a session waits for the one before it, runs
// with a stop token of its own and opens its latch on every way out, so whoever waits for the
// session's last turn (the next turn, a resumed turn, a test) never waits forever. Beside the
// turns it keeps the latches of the session's latest deferred dispatch hand-off (which the next
// turn awaits) and of its chain of rolling-summary checks.
//
// Main thread only. Owned by the engine; nothing of it is stored or observed. A queue destroyed
// while turns wait ends each waiting turn right after its predecessor without running any of its
// steps. Errors of a turn's body are its own: the queue only guarantees the latch opens.
class ConversationTurnQueue final : public QObject {
public:
    // The steps of one turn, called in this order once its predecessor has finished.
    struct Turn {
        // Before the turn counts as processing.
        std::function<void()> started;
        // The turn itself; a stop request sets the token.
        std::function<QCoro::Task<void>(std::stop_token)> run;
        // After the queue has forgotten the turn, before its latch opens; not called when the
        // queue went while the turn ran.
        std::function<void()> finished;
    };

    explicit ConversationTurnQueue(QObject* parent = nullptr);

    // Queues `turn` of the session behind every turn queued so far; the first steps may run
    // before this returns when nothing waits ahead.
    void enqueue(const QUuid& sessionID, qint64 turn, Turn steps);
    // The latch of the session's last queued turn (awaiting it waits for every turn queued so far).
    std::shared_ptr<TurnLatch> tail(const QUuid& sessionID) const { return tails_.value(sessionID); }
    // The turn between its started and finished steps.
    std::optional<qint64> processingTurn(const QUuid& sessionID) const;
    // Whether a stop request named this turn (the oldest of the session's queued turns at the time)
    // and it has not finished yet.
    bool isCancelled(const QUuid& sessionID, qint64 turn) const;
    // How many stop requests the session has had: a turn outside the queue compares it with the
    // count when it began.
    qint64 stopRequestCount(const QUuid& sessionID) const { return stopRequests_.value(sessionID, 0); }
    // Names the oldest queued turn as cancelled and stops the running one.
    void requestStop(const QUuid& sessionID);

    // The latest deferred dispatch hand-off of the session; an earlier one runs on by itself.
    std::shared_ptr<TurnLatch> dispatchTail(const QUuid& sessionID) const { return dispatchTails_.value(sessionID); }
    void setDispatchTail(const QUuid& sessionID, std::shared_ptr<TurnLatch> latch) { dispatchTails_.insert(sessionID, std::move(latch)); }
    // Makes `done` the session's last summary check and returns the one before it (empty: none).
    std::shared_ptr<TurnLatch> chainSummaryCheck(const QUuid& sessionID, std::shared_ptr<TurnLatch> done);

    // Drops everything of a deleted session; turns already running go on, unseen by the queue.
    void forget(const QUuid& sessionID);

private:
    QCoro::Task<void> runQueued(QUuid sessionID, qint64 turn, Turn steps, std::shared_ptr<TurnHandle> handle);

    QHash<QUuid, std::shared_ptr<TurnLatch>> tails_;
    QHash<QUuid, std::shared_ptr<TurnHandle>> activeHandles_;
    QHash<QUuid, qint64> processing_;
    QHash<QUuid, QList<qint64>> pending_;
    QHash<QUuid, qint64> cancelled_;
    QHash<QUuid, qint64> stopRequests_;
    QHash<QUuid, std::shared_ptr<TurnLatch>> dispatchTails_;
    QHash<QUuid, std::shared_ptr<TurnLatch>> summaryTails_;
};

} // namespace vesk
