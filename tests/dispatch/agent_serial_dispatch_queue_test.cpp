#include "core/dispatch/agent_serial_dispatch_queue.h"

#include <QCoro/QCoroTask>

#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Cause = AgentSerialStopCause;
using QueueOutcome = AgentSerialDispatchQueue::Outcome;

// A queue run against a fake clock that moves only by the time slept, with scripted runs.
struct QueueHarness {
    QDateTime clock = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    QList<int> dispatched;
    QStringList phaseReads;
    int sleeps = 0;
    std::stop_source stop;
    // What dispatchOne(i) returns, and the phase each run reports.
    std::function<std::optional<QString>(int)> runFor = [](int i) { return QStringLiteral("run-%1").arg(i); };
    std::function<std::optional<AgentSubmitPhase>(const QString&)> phase = [](const QString&) {
        return AgentSubmitPhase::submitted;
    };
    std::function<void(int)> duringDispatch;

    QueueOutcome run(int count)
    {
        AgentSerialDispatchQueue queue;
        return test::runTask(queue.runSerially(
            count,
            [this](int i) -> QCoro::Task<std::optional<QString>> {
                dispatched.append(i);
                if (duringDispatch)
                    duringDispatch(i);
                co_return runFor(i);
            },
            [this](const QString& id) {
                phaseReads.append(id);
                return phase(id);
            },
            [this](double seconds) -> QCoro::Task<void> {
                ++sleeps;
                clock = clock.addMSecs(qint64(seconds * 1000));
                co_return;
            },
            [this] { return clock; }, stop.get_token()));
    }
};

TEST(AgentSerialDispatchQueueTest, RunsEveryItemWhenSubmissionsAreConfirmed)
{
    QueueHarness none;
    EXPECT_EQ(none.run(0), QueueOutcome{});
    EXPECT_EQ(none.run(-2), QueueOutcome{});
    EXPECT_TRUE(none.dispatched.isEmpty());

    QueueHarness refused;
    refused.runFor = [](int) { return std::nullopt; };
    EXPECT_EQ(refused.run(3), QueueOutcome{});
    EXPECT_EQ(refused.dispatched, (QList<int>{0, 1, 2}));
    EXPECT_TRUE(refused.phaseReads.isEmpty());
    EXPECT_EQ(refused.sleeps, 0);

    for (const AgentSubmitPhase confirmed : {AgentSubmitPhase::submitted, AgentSubmitPhase::fallback}) {
        QueueHarness harness;
        harness.phase = [confirmed](const QString&) { return confirmed; };
        EXPECT_EQ(harness.run(2), QueueOutcome{});
        EXPECT_EQ(harness.phaseReads, (QStringList{"run-0", "run-1"}));
        EXPECT_EQ(harness.sleeps, 0);
    }
}

TEST(AgentSerialDispatchQueueTest, WaitsForTheSubmissionAndStopsAtTheDeadline)
{
    // Confirmed on the fourth read: three pauses, then the next item.
    QueueHarness late;
    late.phase = [&late](const QString& id) -> std::optional<AgentSubmitPhase> {
        if (id == QStringLiteral("run-0") && late.phaseReads.count(id) < 4)
            return AgentSubmitPhase::pending;
        return AgentSubmitPhase::submitted;
    };
    EXPECT_EQ(late.run(2), QueueOutcome{});
    EXPECT_EQ(late.sleeps, 3);
    EXPECT_EQ(late.dispatched, (QList<int>{0, 1}));

    // Never confirmed (or no such run): 60 pauses, the 61st read finds the deadline.
    for (const std::optional<AgentSubmitPhase> phase : {std::optional(AgentSubmitPhase::pending),
                                                        std::optional<AgentSubmitPhase>()}) {
        QueueHarness stuck;
        stuck.phase = [phase](const QString&) { return phase; };
        EXPECT_EQ(stuck.run(3), (QueueOutcome{0, Cause::submitTimeout}));
        EXPECT_EQ(stuck.sleeps, 60);
        EXPECT_EQ(stuck.phaseReads.size(), 61);
        EXPECT_EQ(stuck.dispatched, QList<int>{0});
    }

    // The deadline counts from the dispatch's return: a slow dispatch does not eat the wait.
    QueueHarness slow;
    slow.duringDispatch = [&slow](int) { slow.clock = slow.clock.addSecs(100); };
    slow.phase = [&slow](const QString& id) -> std::optional<AgentSubmitPhase> {
        return slow.phaseReads.count(id) < 3 ? AgentSubmitPhase::pending : AgentSubmitPhase::submitted;
    };
    EXPECT_EQ(slow.run(1), QueueOutcome{});
    EXPECT_EQ(slow.sleeps, 2);

    // A confirmation seen by the read that also finds the deadline passed still counts.
    QueueHarness edge;
    edge.phase = [&edge](const QString&) -> std::optional<AgentSubmitPhase> {
        return edge.phaseReads.size() == 61 ? AgentSubmitPhase::fallback : AgentSubmitPhase::pending;
    };
    EXPECT_EQ(edge.run(1), QueueOutcome{});
}

TEST(AgentSerialDispatchQueueTest, CancellationIsReadBeforeDispatchAndAroundPauses)
{
    QueueHarness before;
    before.stop.request_stop();
    EXPECT_EQ(before.run(2), (QueueOutcome{0, Cause::cancelled}));
    EXPECT_TRUE(before.dispatched.isEmpty());

    // Cancelled during the last dispatch: no run means the end comes first...
    QueueHarness lastRefused;
    lastRefused.runFor = [](int i) -> std::optional<QString> {
        return i == 0 ? std::optional(QStringLiteral("run-0")) : std::nullopt;
    };
    lastRefused.duringDispatch = [&lastRefused](int i) {
        if (i == 1)
            lastRefused.stop.request_stop();
    };
    EXPECT_EQ(lastRefused.run(2), QueueOutcome{});

    // ...a run stops the queue on that item even when already submitted.
    QueueHarness lastDelivered;
    lastDelivered.duringDispatch = [&lastDelivered](int i) {
        if (i == 1)
            lastDelivered.stop.request_stop();
    };
    EXPECT_EQ(lastDelivered.run(2), (QueueOutcome{1, Cause::cancelled}));
    EXPECT_EQ(lastDelivered.phaseReads, QStringList{"run-0"});

    // Cancelled during a pause: stopped on the item being waited for.
    QueueHarness waiting;
    waiting.phase = [&waiting](const QString&) -> std::optional<AgentSubmitPhase> {
        if (waiting.phaseReads.size() == 2)
            waiting.stop.request_stop();
        return AgentSubmitPhase::pending;
    };
    EXPECT_EQ(waiting.run(3), (QueueOutcome{0, Cause::cancelled}));
    EXPECT_EQ(waiting.sleeps, 2);
}

TEST(AgentSerialDispatchQueueTest, StallTextsIgnoreTheCheckpoint)
{
    EXPECT_EQ(AgentSerialDispatchQueue::stallCoreReason(Cause::cancelled), QStringLiteral("派发已取消，队列停住了"));
    for (const auto checkpoint : {std::optional<AgentExecutionStatus>(), std::optional(AgentExecutionStatus::delivered)})
        EXPECT_EQ(AgentSerialDispatchQueue::stallCoreReason(Cause::submitTimeout, checkpoint),
                  QStringLiteral("提交动作还没做完，队列停住了"));
}

} // namespace
} // namespace vesk
