#include "core/engine/live_turn_progress.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

const QUuid session = QUuid::fromString(QStringLiteral("{6f1c0d5e-2b1a-4c3d-9e8f-112233445566}"));

ConversationTurnEvent toolStarted(const QString& callID)
{
    return {ConversationTurnEvent::ToolStarted{session, QStringLiteral("turn-1"), callID, QStringLiteral("query_tasks")}};
}

TEST(LiveTurnProgressTest, AStopLooksIdleAtOnceUntilTheNextQueuedTurnBegins)
{
    LiveTurnProgress tracker;
    QSignalSpy idle(&tracker, &LiveTurnProgress::optimisticIdleSessionsChanged);
    tracker.turnQueued(session);
    tracker.turnQueued(session);
    tracker.turnStarted(session);
    tracker.stopRequested(session);
    tracker.stopRequested(session);
    EXPECT_FALSE(tracker.isResponding(session));
    EXPECT_EQ(tracker.inFlightCount(session), 0);
    EXPECT_EQ(idle.size(), 1) << "a second stop request changes nothing";

    tracker.turnFinished(session); // the stopped turn winds down; one is still queued
    EXPECT_FALSE(tracker.hasNothingInFlight());
    EXPECT_FALSE(tracker.isResponding(session)) << "still idle until the queued turn runs";
    tracker.turnStarted(session);
    EXPECT_TRUE(tracker.isResponding(session));
    EXPECT_EQ(tracker.turnSteps(session).size(), 1) << "a responding session without steps shows the thinking line";
    tracker.turnFinished(session);
    EXPECT_TRUE(tracker.hasNothingInFlight());
    EXPECT_TRUE(tracker.turnSteps(session).isEmpty());
}

TEST(LiveTurnProgressTest, AFailedTurnsStepsWaitForItsReplyAndGoWithTheMessage)
{
    LiveTurnProgress tracker;
    tracker.turnQueued(session);
    tracker.turnStarted(session);
    tracker.noteTurnEvent(toolStarted(QStringLiteral("c1")));
    tracker.noteTurnEvent(toolStarted(QStringLiteral("c2")));
    ASSERT_EQ(tracker.turnSteps(session).size(), 1) << "two calls of one tool are one line";
    EXPECT_EQ(tracker.turnSteps(session).first().count, 2);
    tracker.setTurnStepsExpanded(false, session);

    tracker.noteTurnEvent({ConversationTurnEvent::Stopped{session, QStringLiteral("turn-1"), ConversationAgentStopReason::error,
                                                          std::nullopt}});
    EXPECT_FALSE(tracker.turnProgress(session));
    EXPECT_TRUE(tracker.isTurnStepsExpanded(session)) << "the folding of a finished turn is forgotten";
    ASSERT_EQ(tracker.pendingCompletedTurnStepsBySession().value(session).size(), 1);
    EXPECT_EQ(tracker.pendingCompletedTurnStepsBySession().value(session).first().state, TurnActivityStep::StepState::failed);

    const QUuid reply = QUuid::createUuid();
    tracker.setCompletedTurnStepsExpanded(true, reply); // a stale unfolding of the same id
    tracker.replyPosted(reply, session);
    EXPECT_TRUE(tracker.pendingCompletedTurnStepsBySession().isEmpty());
    EXPECT_EQ(tracker.completedTurnSteps(reply).size(), 1);
    EXPECT_FALSE(tracker.isCompletedTurnStepsExpanded(reply)) << "the reply's steps start folded";
    tracker.forgetMessages({reply});
    EXPECT_TRUE(tracker.completedTurnSteps(reply).isEmpty());
}

} // namespace
} // namespace vesk::test
