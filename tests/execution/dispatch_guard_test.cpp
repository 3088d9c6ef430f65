#include "core/execution/dispatch_guard.h"

#include "core/execution/agent_execution_package.h"
#include "execution/execution_test_support.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using S = AgentExecutionStatus;
using E = AgentExecutionEvidenceSource;
using Block = DispatchGuard::Block;

QString identity(const QString& id)
{
    return id;
}

AgentExecutionRun run(const QString& id, S status, const QString& taskID = QStringLiteral("task"),
                      AgentTarget target = AgentTarget::qoder, const QDateTime& created = t0)
{
    AgentExecutionRun r(id, taskID, target, std::nullopt, std::nullopt, AgentExecutionPackage{}, created);
    for (const S step : pathTo(status))
        r.transition(step, E::adapter, std::nullopt, std::nullopt, std::nullopt, created);
    return r;
}

std::optional<Block> block(const QList<AgentExecutionRun>& runs, std::optional<QString> excluding = std::nullopt)
{
    return DispatchGuard::blockingRun(runs, QStringLiteral("task"), AgentTarget::qoder, excluding, identity);
}

TEST(DispatchGuard, WhichStatusesBlock)
{
    EXPECT_FALSE(block({}));
    for (const S status : allAgentExecutionStatuses) {
        const bool active = status == S::openingTool || status == S::locatingSession || status == S::delivered
                            || status == S::running || status == S::awaitingUser || status == S::resultUnknown;
        const auto found = block({run("R", status)});
        if (active)
            EXPECT_EQ(found, (Block{"R", status, status == S::awaitingUser})) << toRaw(status).toStdString();
        else
            EXPECT_FALSE(found) << toRaw(status).toStdString();
    }
}

TEST(DispatchGuard, ChoiceAmongRuns)
{
    // Newest first; the same instant: the greater id.
    EXPECT_EQ(block({run("A", S::running, "task", AgentTarget::qoder, t0.addSecs(60)), run("B", S::delivered)})->runID, "A");
    EXPECT_EQ(block({run("A", S::running), run("B", S::delivered)})->runID, "B");
    // Another tool, another task, the excluded run: never.
    EXPECT_FALSE(block({run("A", S::running, "task", AgentTarget::codePilot), run("B", S::running, "other")}));
    EXPECT_FALSE(block({run("A", S::running)}, QStringLiteral("A")));
    // Handed back to the user by a review: skipped; other verdicts do not lift the block.
    AgentExecutionRun continued = run("A", S::delivered);
    continued.setReview({AgentExecutionReviewOutcome::continueWork, t0, std::nullopt});
    AgentExecutionRun takenOver = run("B", S::resultUnknown);
    takenOver.setReview({AgentExecutionReviewOutcome::manualTakeover, t0, std::nullopt});
    EXPECT_FALSE(block({continued, takenOver}));
    AgentExecutionRun rejected = run("C", S::resultUnknown);
    rejected.setReview({AgentExecutionReviewOutcome::rejected, t0, std::nullopt});
    EXPECT_EQ(block({continued, rejected})->runID, "C");
    // A run stored under a task that was merged into this one counts for it.
    const auto merged = DispatchGuard::blockingRun({run("M", S::running, "absorbed")}, "task", AgentTarget::qoder, std::nullopt,
                                                   [](const QString& id) { return id == "absorbed" ? QStringLiteral("task") : id; });
    EXPECT_EQ(merged->runID, "M");
}

TEST(DispatchGuard, SupersededPreviews)
{
    const QList<AgentExecutionRun> runs{run("A", S::awaitingConfirmation), run("B", S::preparing), run("C", S::running),
                                        run("D", S::awaitingConfirmation), run("E", S::awaitingConfirmation, "other"),
                                        run("F", S::awaitingConfirmation, "task", AgentTarget::codePilot)};
    EXPECT_EQ(DispatchGuard::supersededAwaitingConfirmation(runs, "task", AgentTarget::qoder, "D", identity), QStringList{"A"});
    EXPECT_EQ(DispatchGuard::supersededAwaitingConfirmation(runs, "task", AgentTarget::qoder, "Z", identity),
              QStringList({"A", "D"}));
    EXPECT_TRUE(DispatchGuard::supersededAwaitingConfirmation({}, "task", AgentTarget::qoder, "Z", identity).isEmpty());
}

TEST(DispatchAckGate, OnlyExactTicksCount)
{
    AgentExecutionPackageInput input;
    input.taskID = "t";
    input.title = QString::fromUtf8("删除旧分支并 push 到远端");
    const DispatchVerification verification = *AgentExecutionPackageBuilder::build(input, t0).verification;
    ASSERT_EQ(verification.highRiskActions.size(), 2);
    const QString deletion = verification.highRiskActions[0].id();
    const QString push = verification.highRiskActions[1].id();

    EXPECT_TRUE(DispatchAckGate::allowsTransmit(std::nullopt, {}));
    EXPECT_EQ(DispatchAckGate::unacknowledgedHighRiskActions(verification, {deletion}), QList{verification.highRiskActions[1]});
    EXPECT_FALSE(DispatchAckGate::allowsTransmit(verification, {deletion}));
    EXPECT_TRUE(DispatchAckGate::allowsTransmit(verification, {deletion, push, "unrelated"}));

    // Near misses never stand for a tick: another kind, the kind alone, other case, padding, a
    // prefix, or the evidence of an earlier build of the package.
    const QStringList nearMisses{QStringLiteral("deletion"), QStringLiteral("deletion:"), deletion.toUpper(),
                                 deletion + QLatin1Char(' '), deletion.left(deletion.size() - 1),
                                 QStringLiteral("outboundContent:") + verification.highRiskActions[0].evidence,
                                 QStringLiteral("deletion:…删除旧分支…"), QStringLiteral("*")};
    for (const QString& ack : nearMisses)
        EXPECT_FALSE(DispatchAckGate::allowsTransmit(verification, {ack, push})) << ack.toStdString();
    // Without high-risk actions nothing needs a tick.
    AgentExecutionPackageInput quiet = input;
    quiet.title = QString::fromUtf8("整理周报草稿");
    EXPECT_TRUE(DispatchAckGate::allowsTransmit(AgentExecutionPackageBuilder::build(quiet, t0).verification, {}));
}

} // namespace
} // namespace vesk
