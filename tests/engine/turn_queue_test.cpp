#include "engine_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

TEST(TurnLatchTest, EveryWaiterResumesOnceInArrivalOrderAndLateWaitersDoNotSuspend)
{
    auto latch = std::make_shared<TurnLatch>();
    std::vector<int> order;
    auto waiter = [](std::shared_ptr<TurnLatch> l, std::vector<int>& out, int n) -> QCoro::Task<void> {
        co_await awaitLatch(l);
        out.push_back(n);
    };
    auto first = waiter(latch, order, 1);
    auto second = waiter(latch, order, 2);
    EXPECT_TRUE(order.empty());
    latch->open();
    latch->open();
    auto late = waiter(latch, order, 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

class TurnQueueTest : public ::testing::Test {
protected:
    TurnQueueTest()
    {
        engine = std::make_unique<ConversationEngine>(dir.filePath(QStringLiteral("agent.sqlite")), std::nullopt, clock);
        engine->setLocalTurnPath(local.path());
        session = engine->sessionStore().startNewSession(QString()).id;
    }

    TempDir dir;
    ManualClock clock;
    GatedLocalPath local;
    std::unique_ptr<ConversationEngine> engine;
    QUuid session;
};

TEST_F(TurnQueueTest, TurnsOfOneSessionRunOneAfterAnotherInSendingOrder)
{
    QSignalSpy inFlight(&engine->progress(), &LiveTurnProgress::inFlightBySessionChanged);
    engine->sessionStore().append(QStringLiteral("一"), session);
    engine->sessionStore().append(QStringLiteral("二"), session);
    engine->sessionStore().append(QStringLiteral("三"), session);
    EXPECT_EQ(engine->progress().inFlightCount(session), 3);
    ASSERT_EQ(local.started.size(), 1u);
    EXPECT_EQ(local.started[0].turn, 1);
    EXPECT_EQ(engine->progress().turnSteps(session).size(), 1); // the thinking placeholder

    local.gate(1)->open();
    ASSERT_EQ(local.started.size(), 2u);
    EXPECT_EQ(local.started[1].text, QStringLiteral("二"));
    EXPECT_EQ(engine->progress().inFlightCount(session), 2);
    local.gate(2)->open();
    local.gate(3)->open();
    EXPECT_EQ(local.finished.size(), 3u);
    EXPECT_TRUE(engine->progress().hasNothingInFlight());
    EXPECT_TRUE(engine->progress().turnSteps(session).isEmpty());
    EXPECT_EQ(inFlight.count(), 6); // 1, 2, 3 up and 2, 1, gone down
}

TEST_F(TurnQueueTest, AStopCancelsOnlyTheRunningTurnAndTheNextOneShowsBusyAgain)
{
    engine->sessionStore().append(QStringLiteral("一"), session);
    engine->sessionStore().append(QStringLiteral("二"), session);
    engine->agentTurns().cancelAgentTurn(session);
    EXPECT_FALSE(engine->progress().isResponding(session));
    EXPECT_EQ(engine->progress().inFlightCount(session), 0);

    local.gate(1)->open();
    ASSERT_EQ(local.finished.size(), 1u);
    EXPECT_TRUE(local.finished[0].stopRequested);
    EXPECT_TRUE(engine->progress().isResponding(session)); // turn 2 started
    local.gate(2)->open();
    ASSERT_EQ(local.finished.size(), 2u);
    EXPECT_FALSE(local.finished[1].stopRequested);
}

TEST_F(TurnQueueTest, AStopWithNothingInFlightOrForAnUnknownSessionShowsNothingIdle)
{
    QSignalSpy idle(&engine->progress(), &LiveTurnProgress::optimisticIdleSessionsChanged);
    engine->agentTurns().cancelAgentTurn(session);
    engine->agentTurns().cancelAgentTurn(QUuid::createUuid());
    EXPECT_EQ(idle.count(), 0);
    engine->sessionStore().append(QStringLiteral("之后"), session);
    EXPECT_TRUE(engine->progress().isResponding(session));
    local.gate(1)->open();
}

TEST_F(TurnQueueTest, SessionsInterleaveAndAReleasedEngineEndsWaitingTurnsWithoutRunningThem)
{
    const QUuid other = engine->sessionStore().startNewSession(QString()).id;
    engine->sessionStore().append(QStringLiteral("甲"), session); // turn 1 of session
    engine->sessionStore().append(QStringLiteral("乙"), session); // turn 2 waits
    engine->sessionStore().append(QStringLiteral("丙"), other);   // runs beside it
    ASSERT_EQ(local.started.size(), 2u);
    EXPECT_EQ(local.started[1].sessionID, other);

    const auto waiting = engine->turnQueue().tail(session);
    engine.reset();
    local.gate(1)->open();
    EXPECT_TRUE(waiting->isOpen());
    EXPECT_EQ(local.started.size(), 2u);
}

TEST_F(TurnQueueTest, TurnEventsFeedLiveStepsAndTheReplyTakesTheArchive)
{
    const QString turnID = session.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("#1");
    engine->sessionStore().append(QStringLiteral("查一下"), session);
    engine->progress().noteTurnEvent({ConversationTurnEvent::ModelStarted{session, turnID, 1}});
    engine->progress().noteTurnEvent({ConversationTurnEvent::ToolStarted{session, turnID, QStringLiteral("c1"), QStringLiteral("query_tasks")}});
    EXPECT_TRUE(engine->progress().isTurnStepsExpanded(session));
    EXPECT_EQ(engine->progress().turnSteps(session).size(), 2);
    engine->progress().noteTurnEvent({ConversationTurnEvent::Stopped{session, turnID, ConversationAgentStopReason::loopDetected, std::nullopt}});
    EXPECT_FALSE(engine->progress().turnProgress(session));
    ASSERT_EQ(engine->progress().pendingCompletedTurnStepsBySession().value(session).size(), 2);
    EXPECT_EQ(engine->progress().pendingCompletedTurnStepsBySession().value(session).last().state, TurnActivityStep::StepState::failed);

    engine->sessionStore().noteReceipt(QStringLiteral("回答"), session);
    const QUuid reply = engine->sessionStore().session(session)->messages.last().id;
    EXPECT_EQ(engine->progress().completedTurnSteps(reply).size(), 2);
    EXPECT_FALSE(engine->progress().isCompletedTurnStepsExpanded(reply));
    engine->progress().toggleCompletedTurnStepsExpanded(reply);
    EXPECT_TRUE(engine->progress().isCompletedTurnStepsExpanded(reply));
    local.gate(1)->open();
}

TEST_F(TurnQueueTest, AnArchiveNoReplyTookIsDroppedWhenTheSessionGoesIdle)
{
    const QString turnID = session.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("#1");
    engine->sessionStore().append(QStringLiteral("查"), session);
    engine->progress().noteTurnEvent({ConversationTurnEvent::ToolStarted{session, turnID, QStringLiteral("c1"), QStringLiteral("query_tasks")}});
    engine->progress().noteTurnEvent({ConversationTurnEvent::Final{session, turnID, QStringLiteral("好")}});
    EXPECT_TRUE(engine->progress().pendingCompletedTurnStepsBySession().contains(session));
    local.gate(1)->open();
    EXPECT_FALSE(engine->progress().pendingCompletedTurnStepsBySession().contains(session));
}

} // namespace
} // namespace vesk::test
