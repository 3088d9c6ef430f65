#include "core/engine/conversation_turn_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace vesk::test {
namespace {

const QUuid sessionA = QUuid::fromString(QStringLiteral("{0a1b2c3d-0000-4000-8000-00000000000a}"));
const QUuid sessionB = QUuid::fromString(QStringLiteral("{0a1b2c3d-0000-4000-8000-00000000000b}"));

// Turns whose bodies wait until the test releases them, recording what each step saw.
struct GatedTurns {
    std::vector<QString> log;
    std::map<qint64, std::shared_ptr<TurnLatch>> gates;
    std::map<qint64, std::stop_token> tokens;

    ConversationTurnQueue::Turn turn(ConversationTurnQueue& queue, const QUuid& session, qint64 index)
    {
        auto gate = std::make_shared<TurnLatch>();
        gates[index] = gate;
        const QString name = QString::number(index);
        return {
            [this, name] { log.push_back(QStringLiteral("start ") + name); },
            [this, index, gate](std::stop_token stop) -> QCoro::Task<void> {
                tokens[index] = stop;
                co_await awaitLatch(gate);
            },
            [this, &queue, session, name] {
                // The queue has forgotten the turn before its own finished step runs.
                log.push_back(QStringLiteral("finish ") + name + (queue.processingTurn(session) ? QStringLiteral(" busy") : QString()));
            },
        };
    }
    void release(qint64 index) { gates.at(index)->open(); }
};

TEST(ConversationTurnQueueTest, TurnsOfASessionRunInOrderWhileOtherSessionsGoOnAndTheTailOpensLast)
{
    ConversationTurnQueue queue;
    GatedTurns turns;
    queue.enqueue(sessionA, 1, turns.turn(queue, sessionA, 1));
    queue.enqueue(sessionA, 2, turns.turn(queue, sessionA, 2));
    queue.enqueue(sessionB, 7, turns.turn(queue, sessionB, 7));
    const std::shared_ptr<TurnLatch> tailA = queue.tail(sessionA);
    ASSERT_TRUE(tailA);
    EXPECT_EQ(turns.log, (std::vector<QString>{QStringLiteral("start 1"), QStringLiteral("start 7")}))
        << "the second turn of A waits; B's turn does not wait for A";
    EXPECT_EQ(queue.processingTurn(sessionA), 1);
    EXPECT_EQ(queue.processingTurn(sessionB), 7);

    turns.release(1);
    EXPECT_EQ(turns.log.at(2), QStringLiteral("finish 1"));
    EXPECT_EQ(turns.log.at(3), QStringLiteral("start 2"));
    EXPECT_EQ(queue.processingTurn(sessionA), 2);
    EXPECT_FALSE(tailA->isOpen()) << "the tail is the last queued turn, not the first";
    turns.release(2);
    EXPECT_TRUE(tailA->isOpen());
    EXPECT_FALSE(queue.processingTurn(sessionA));
    EXPECT_EQ(queue.processingTurn(sessionB), 7);
    turns.release(7);
}

TEST(ConversationTurnQueueTest, AStopEndsTheRunningTurnAndNamesOnlyTheOldestQueuedTurnUntilItFinishes)
{
    ConversationTurnQueue queue;
    GatedTurns turns;
    queue.enqueue(sessionA, 1, turns.turn(queue, sessionA, 1));
    queue.enqueue(sessionA, 2, turns.turn(queue, sessionA, 2));
    EXPECT_EQ(queue.stopRequestCount(sessionA), 0);

    queue.requestStop(sessionA);
    EXPECT_TRUE(turns.tokens.at(1).stop_requested());
    EXPECT_TRUE(queue.isCancelled(sessionA, 1));
    EXPECT_FALSE(queue.isCancelled(sessionA, 2)) << "a turn queued behind the stopped one still runs";
    EXPECT_EQ(queue.stopRequestCount(sessionA), 1);

    turns.release(1);
    EXPECT_FALSE(queue.isCancelled(sessionA, 1)) << "the mark goes with the finished turn";
    ASSERT_TRUE(turns.tokens.count(2));
    EXPECT_FALSE(turns.tokens.at(2).stop_requested()) << "each turn has a stop source of its own";
    queue.requestStop(sessionA);
    EXPECT_TRUE(turns.tokens.at(2).stop_requested());
    EXPECT_TRUE(queue.isCancelled(sessionA, 2));
    EXPECT_EQ(queue.stopRequestCount(sessionA), 2);
    turns.release(2);

    queue.requestStop(sessionB); // nothing queued: only counted
    EXPECT_EQ(queue.stopRequestCount(sessionB), 1);
}

TEST(ConversationTurnQueueTest, AQueueReleasedWhileTurnsWaitRunsNoneOfThemAndOpensEveryLatch)
{
    GatedTurns turns;
    auto queue = std::make_unique<ConversationTurnQueue>();
    queue->enqueue(sessionA, 1, turns.turn(*queue, sessionA, 1));
    const std::shared_ptr<TurnLatch> first = queue->tail(sessionA);
    queue->enqueue(sessionA, 2, turns.turn(*queue, sessionA, 2));
    const std::shared_ptr<TurnLatch> second = queue->tail(sessionA);
    queue.reset();

    turns.release(1);
    EXPECT_TRUE(first->isOpen());
    EXPECT_TRUE(second->isOpen()) << "whoever waits for the last turn is not left waiting";
    EXPECT_EQ(turns.log, (std::vector<QString>{QStringLiteral("start 1")})) << "no finished step, no second turn";
}

TEST(ConversationTurnQueueTest, ForgettingASessionDropsItsTailsWhileItsRunningTurnGoesOn)
{
    ConversationTurnQueue queue;
    GatedTurns turns;
    queue.enqueue(sessionA, 1, turns.turn(queue, sessionA, 1));
    auto dispatch = std::make_shared<TurnLatch>();
    queue.setDispatchTail(sessionA, dispatch);
    auto summary = std::make_shared<TurnLatch>();
    EXPECT_FALSE(queue.chainSummaryCheck(sessionA, summary));
    auto nextSummary = std::make_shared<TurnLatch>();
    EXPECT_EQ(queue.chainSummaryCheck(sessionA, nextSummary), summary);
    queue.requestStop(sessionA);

    queue.forget(sessionA);
    EXPECT_FALSE(queue.tail(sessionA));
    EXPECT_FALSE(queue.dispatchTail(sessionA));
    EXPECT_FALSE(queue.chainSummaryCheck(sessionA, std::make_shared<TurnLatch>()));
    EXPECT_FALSE(queue.processingTurn(sessionA));
    EXPECT_FALSE(queue.isCancelled(sessionA, 1));
    EXPECT_EQ(queue.stopRequestCount(sessionA), 0);

    turns.release(1);
    EXPECT_EQ(turns.log.back(), QStringLiteral("finish 1")) << "the running turn still ends with its own step";
}

} // namespace
} // namespace vesk::test
