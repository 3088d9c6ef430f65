#include "core/recovery/execution_recovery_mapping.h"

#include "core/base/text_units.h"
#include "recovery/run_store_fixture.h"

#include <gtest/gtest.h>

namespace vesk {
namespace execution_recovery_mapping_test {

using text::u;
using Plan = ExecutionRecoveryPlan;
using S = AgentExecutionStatus;

const AgentExecutionResult someResult = AgentExecutionResult::fromAssistantText(u("做完了"), std::nullopt);

TEST(ExecutionRecoveryMapping, SnapshotsBecomePlans)
{
    using CP = CodePilotRecoverySnapshot::State;
    using WB = WorkBuddyRecoverySnapshot::State;
    using DB = AgentsDatabaseRecoverySnapshot::State;
    using Q = QoderDatabaseRecoverySnapshot::State;
    const Plan::Binding session{u("s1"), std::nullopt};

    EXPECT_EQ(ExecutionRecoveryMapping::plan(CodePilotRecoverySnapshot{CP::running, std::nullopt, u("n"), u("s1")}),
              (Plan{session, Plan::Transition{S::running, u("n")}}));
    EXPECT_EQ(ExecutionRecoveryMapping::plan(CodePilotRecoverySnapshot{CP::completed, std::nullopt, u("n"), u("s1")}),
              (Plan{std::nullopt, Plan::Evidence{u("终态没有可读反馈，需人工查看结果")}}));
    EXPECT_EQ(ExecutionRecoveryMapping::plan(CodePilotRecoverySnapshot{CP::unknown, someResult, u("n"), u("s1")}),
              (Plan{session, Plan::Result{someResult, S::resultUnknown, u("s1"), std::nullopt, std::nullopt, u("n")}}));
    EXPECT_EQ(ExecutionRecoveryMapping::plan(CodePilotRecoverySnapshot{CP::failed, someResult, u("n"), u("s1")}),
              (Plan{std::nullopt, Plan::Result{someResult, S::failed, u("s1"), std::nullopt, std::nullopt, u("n")}}));

    // The agents database and Qoder: an unknown or cancelled state never stores a result.
    EXPECT_EQ(ExecutionRecoveryMapping::plan(AgentsDatabaseRecoverySnapshot{DB::unknown, u("s1"), someResult, u("n")}),
              (Plan{session, Plan::Evidence{u("n")}}));
    EXPECT_EQ(ExecutionRecoveryMapping::plan(QoderDatabaseRecoverySnapshot{Q::cancelled, u("s1"), someResult, u("n")}),
              (Plan{session, Plan::Transition{S::cancelled, u("n")}}));
    EXPECT_EQ(ExecutionRecoveryMapping::plan(QoderDatabaseRecoverySnapshot{Q::awaitingUser, std::nullopt, std::nullopt, u("n")}),
              (Plan{std::nullopt, Plan::Transition{S::awaitingUser, u("n")}}));
    EXPECT_EQ(ExecutionRecoveryMapping::plan(AgentsDatabaseRecoverySnapshot{DB::completed, u("s1"), std::nullopt, u("n")}),
              (Plan{std::nullopt, Plan::Evidence{u("终态没有可读反馈，需人工查看结果")}}));

    // WorkBuddy binds the message too; a result outside a final state goes in as resultUnknown with
    // its ids and no separate binding; a final state without one waits for it.
    WorkBuddyRecoverySnapshot running{WB::running, u("s1"), u("m1"), std::nullopt, std::nullopt, u("n")};
    EXPECT_EQ(ExecutionRecoveryMapping::plan(running), (Plan{Plan::Binding{u("s1"), u("m1")}, Plan::Transition{S::running, u("n")}}));
    running.result = someResult;
    running.resultMessageID = u("r1");
    EXPECT_EQ(ExecutionRecoveryMapping::plan(running),
              (Plan{std::nullopt, Plan::Result{someResult, S::resultUnknown, u("s1"), u("m1"), u("r1"), u("n")}}));
    EXPECT_EQ(ExecutionRecoveryMapping::plan(WorkBuddyRecoverySnapshot{WB::completed, u("s1"), u("m1"), std::nullopt, std::nullopt, u("n")}),
              (Plan{std::nullopt, Plan::Evidence{u("终态反馈暂不可读，继续补收")}}));
}

TEST(AgentMonitorCadence, FastOnlyWhileASubmissionIsConfirmed)
{
    using namespace std::chrono_literals;
    using AgentMonitorCadence::pollInterval;
    EXPECT_EQ(pollInterval(S::delivered, AgentSubmitPhase::pending, false), 500ms);
    EXPECT_EQ(pollInterval(S::delivered, AgentSubmitPhase::submitted, false), 500ms);
    EXPECT_EQ(pollInterval(S::delivered, AgentSubmitPhase::fallback, true), 2000ms);
    EXPECT_EQ(pollInterval(S::delivered, std::nullopt, false), 15000ms);
    EXPECT_EQ(pollInterval(S::running, AgentSubmitPhase::submitted, true), 2000ms);
    EXPECT_EQ(pollInterval(S::running, AgentSubmitPhase::submitted, false), 15000ms);
}

class ExecutionRecoveryApplicationTest : public ::testing::Test, protected test::RunStoreFixture {};

TEST_F(ExecutionRecoveryApplicationTest, RepeatedPollsLeaveTheRunAlone)
{
    const QString id = addRun(AgentTarget::qoderWork, to(S::delivered));
    const Plan running{Plan::Binding{u("chat"), std::nullopt}, Plan::Transition{S::running, u("执行中")}};
    for (int i = 0; i < 5; ++i)
        ExecutionRecoveryApplication::apply(store, running, id, clock);
    EXPECT_EQ(run(id).status(), S::running);
    EXPECT_EQ(notes(id), QStringList({u("执行中")}));
    EXPECT_EQ(run(id).externalSessionID, u("chat"));

    // Alternating notes are each a change.
    const Plan busy{std::nullopt, Plan::Evidence{u("忙")}};
    ExecutionRecoveryApplication::apply(store, busy, id, clock);
    ExecutionRecoveryApplication::apply(store, running, id, clock);
    ExecutionRecoveryApplication::apply(store, running, id, clock);
    EXPECT_EQ(notes(id), QStringList({u("执行中"), u("忙"), u("执行中")}));

    // A result that cannot be stored becomes a note; a later valid one settles the run.
    AgentExecutionResult empty = someResult;
    empty.finalResponse.clear();
    ExecutionRecoveryApplication::apply(store, Plan{std::nullopt, Plan::Result{empty, S::completed, u("chat"), {}, {}, u("完成")}}, id, clock);
    EXPECT_EQ(run(id).status(), S::running);
    EXPECT_TRUE(notes(id).last().startsWith(u("反馈保存失败：")));
    ExecutionRecoveryApplication::apply(store, Plan{std::nullopt, Plan::Result{someResult, S::completed, u("chat"), {}, {}, u("完成")}}, id, clock);
    EXPECT_EQ(run(id).status(), S::completed);

    // Closed: nothing more is written.
    const qsizetype events = run(id).events().size();
    ExecutionRecoveryApplication::apply(store, Plan{std::nullopt, Plan::Transition{S::cancelled, u("取消")}}, id, clock);
    ExecutionRecoveryApplication::apply(store, busy, id, clock);
    EXPECT_EQ(run(id).events().size(), events);
}

TEST_F(ExecutionRecoveryApplicationTest, ResultUnknownStillReceivesItsResult)
{
    const QString id = addRun(AgentTarget::codePilot, to(S::resultUnknown));
    ExecutionRecoveryApplication::apply(store, Plan{std::nullopt, Plan::Result{someResult, S::completed, u("s"), {}, {}, u("好")}}, id, clock);
    EXPECT_EQ(run(id).status(), S::completed);
    EXPECT_EQ(run(id).result()->finalResponse, u("做完了"));
    // A move the table forbids is dropped silently.
    const QString other = addRun(AgentTarget::qoder, to(S::running));
    ExecutionRecoveryApplication::transitionUnlessCurrent(store, other, S::awaitingConfirmation, u("退回"), clock);
    EXPECT_EQ(run(other).status(), S::running);
    EXPECT_FALSE(notes(other).contains(u("退回")));
}

} // namespace execution_recovery_mapping_test
} // namespace vesk
