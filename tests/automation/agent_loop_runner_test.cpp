#include "core/automation/agent_loop_runner.h"
#include "core/base/cancellation.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/config/vlm_error.h"

#include "automation/automation_test_support.h"

#include <gtest/gtest.h>

#include <deque>

namespace vesk {
namespace {

using text::u;

AgentLoopDecision decisionOf(AgentLoopActionKind kind, qint64 confidence = 90, AgentLoopParams params = {}, QString rationale = {},
                             std::optional<QString> stopReason = std::nullopt)
{
    return AgentLoopDecision(AgentLoopAction{kind, std::move(params), QStringLiteral("d")}, confidence, std::move(rationale), {},
                             std::move(stopReason));
}

AgentLoopDecision clickOn(const char* hint, qint64 confidence = 90)
{
    return decisionOf(AgentLoopActionKind::click, confidence, {{QStringLiteral("searchHint"), QString::fromUtf8(hint)}});
}

// A loop whose callbacks answer from queues and write down the order of the calls.
class RunnerTest : public ::testing::Test {
protected:
    AgentLoopRunner::Callbacks callbacks()
    {
        AgentLoopRunner::Callbacks c;
        c.captureContext = [this](qint64 step, QList<AgentLoopStepRecord> records) -> QCoro::Task<AgentLoopDecisionContext> {
            calls << QStringLiteral("capture %1 %2").arg(step).arg(records.size());
            if (captureFailure)
                std::rethrow_exception(captureFailure);
            AgentLoopDecisionContext context;
            context.stepIndex = step;
            co_return context;
        };
        c.decide = [this](AgentLoopDecisionContext) -> QCoro::Task<AgentLoopDecision> {
            calls << QStringLiteral("decide");
            if (decisions.empty())
                throw VLMError::parseError(QStringLiteral("no more"));
            AgentLoopDecision next = decisions.front();
            decisions.pop_front();
            co_return next;
        };
        c.execute = [this](AgentLoopAction action) -> QCoro::Task<AgentLoopExecutionResult> {
            calls << QStringLiteral("execute ") + toRaw(action.kind);
            AgentLoopExecutionResult next{true, QStringLiteral("done")};
            if (!executions.empty()) {
                next = executions.front();
                executions.pop_front();
            }
            co_return next;
        };
        c.verify = [this](AgentLoopVerificationContext context) -> QCoro::Task<AgentLoopVerificationResult> {
            calls << QStringLiteral("verify %1").arg(context.stepIndex);
            AgentLoopVerificationResult next{true, QStringLiteral("seen")};
            if (!verifications.empty()) {
                next = verifications.front();
                verifications.pop_front();
            }
            co_return next;
        };
        c.shouldCancel = [this] {
            ++cancelChecks;
            return cancelNow;
        };
        c.shouldPause = [this] { return clock.monotonicNow() < pauseUntil; };
        c.onPlanUpdate = [this](const TaskPlan& plan) { plans.append(plan); };
        return c;
    }

    AgentLoopRunSummary run(AgentLoopConfig config, AgentLoopRunner::Callbacks c)
    {
        return test::driveTask(runner.run(QStringLiteral("goal"), config, std::move(c)), clock);
    }

    ManualClock clock;
    AgentLoopRunner runner{clock};
    std::deque<AgentLoopDecision> decisions;
    std::deque<AgentLoopExecutionResult> executions;
    std::deque<AgentLoopVerificationResult> verifications;
    std::exception_ptr captureFailure;
    bool cancelNow = false;
    int cancelChecks = 0;
    MonotonicTime pauseUntil{0};
    QStringList calls;
    QList<TaskPlan> plans;
    const AgentLoopConfig noSettle{12, 60, 0, 3, 4};
};

TEST_F(RunnerTest, CancelledFromTheStartStillPlansFirst)
{
    cancelNow = true;
    auto c = callbacks();
    c.planGoal = [](QString goal) -> QCoro::Task<TaskPlan> { co_return TaskPlan::fromDescriptions(goal, {QStringLiteral("a")}); };
    const AgentLoopRunSummary summary = run(noSettle, c);
    EXPECT_EQ(summary.stopReason, AgentLoopStopReason::userCancelled);
    EXPECT_EQ(summary.message, u("用户已中断执行"));
    EXPECT_TRUE(summary.steps.isEmpty());
    ASSERT_EQ(plans.size(), 1);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(RunnerTest, AFailedPlanIsOnlyLogged)
{
    LogCapture log;
    auto c = callbacks();
    c.planGoal = [](QString) -> QCoro::Task<TaskPlan> {
        throw VLMError::parseError(QStringLiteral("x"));
        co_return TaskPlan{};
    };
    decisions = {decisionOf(AgentLoopActionKind::done)};
    const AgentLoopRunSummary summary = run(noSettle, c);
    EXPECT_EQ(summary.stopReason, AgentLoopStopReason::completed);
    EXPECT_TRUE(plans.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[AgentLoop] Planning failed, continuing without plan: ")));
}

TEST_F(RunnerTest, TheModelEndsTheRunWhateverItsConfidence)
{
    const struct {
        AgentLoopDecision decision;
        AgentLoopStopReason reason;
        QString message;
    } cases[] = {
        {decisionOf(AgentLoopActionKind::done, 0), AgentLoopStopReason::completed, u("目标已完成")},
        {decisionOf(AgentLoopActionKind::done, 0, {}, QStringLiteral("all set")), AgentLoopStopReason::completed, QStringLiteral("all set")},
        {decisionOf(AgentLoopActionKind::stop, 0, {}, QStringLiteral("why")), AgentLoopStopReason::stoppedByModel, QStringLiteral("why")},
        {decisionOf(AgentLoopActionKind::stop, 0, {}, QStringLiteral("why"), QString()), AgentLoopStopReason::stoppedByModel, u("模型要求停止")},
        {decisionOf(AgentLoopActionKind::stop, 0, {}, QString(), QStringLiteral("own")), AgentLoopStopReason::stoppedByModel, QStringLiteral("own")},
        {decisionOf(AgentLoopActionKind::stop, 0), AgentLoopStopReason::stoppedByModel, u("模型要求停止")},
    };
    for (const auto& c : cases) {
        decisions = {c.decision};
        const AgentLoopRunSummary summary = run(noSettle, callbacks());
        EXPECT_EQ(summary.stopReason, c.reason);
        EXPECT_EQ(summary.message, c.message);
        EXPECT_TRUE(summary.steps.isEmpty());
    }
}

// The model saying it is done does not make the run done: a step that failed, or that the user
// refused, ends it as such, naming the step.
TEST_F(RunnerTest, DoneAfterAFailedOrRefusedStepEndsAsSuch)
{
    const AgentLoopExecutionResult ok{true, QStringLiteral("ok")};
    const struct {
        const char* name;
        std::deque<AgentLoopDecision> decisions;
        std::deque<AgentLoopExecutionResult> executions;
        std::deque<AgentLoopVerificationResult> verifications;
        AgentLoopStopReason reason;
        QString message;
    } cases[] = {
        {"two of three steps failed", {clickOn("a"), clickOn("b"), clickOn("c"), decisionOf(AgentLoopActionKind::done)},
         {ok, {false, QStringLiteral("no b")}, {false, QStringLiteral("no c")}}, {}, AgentLoopStopReason::executionFailed,
         u("第 3 步「d」没有成功，执行没有完成：no c")},
        {"a step failed its check", {clickOn("a"), decisionOf(AgentLoopActionKind::done)}, {ok}, {{false, QStringLiteral("not sent")}},
         AgentLoopStopReason::verificationFailed, u("第 1 步「d」没有成功，执行没有完成：not sent")},
        {"the user refused the only Send click", {clickOn("a"), clickOn("send"), decisionOf(AgentLoopActionKind::done)},
         {ok, {false, QStringLiteral("refused"), true}}, {}, AgentLoopStopReason::userCancelled, u("你没有允许第 2 步「d」，执行没有完成")},
        {"a refused step, then an allowed one whose application stopped answering",
         {clickOn("send"), clickOn("b"), decisionOf(AgentLoopActionKind::done)},
         {{false, QStringLiteral("refused"), true}, {false, QStringLiteral("stopped")}}, {}, AgentLoopStopReason::userCancelled,
         u("你没有允许第 1 步「d」，执行没有完成；第 2 步「d」也没有成功：stopped")},
        {"a skipped repeat is no failure", {clickOn("a"), clickOn("a"), decisionOf(AgentLoopActionKind::done)}, {}, {},
         AgentLoopStopReason::completed, u("目标已完成")},
        {"a failure the same action made good later", {clickOn("send"), clickOn("a"), clickOn("send"), decisionOf(AgentLoopActionKind::done)},
         {{false, QStringLiteral("no send yet")}, ok, ok}, {}, AgentLoopStopReason::completed, u("目标已完成")},
        // The user said no to it once: the ending says so, and when it was done.
        {"a refused send allowed when it came again", {clickOn("a"), clickOn("send"), clickOn("send"), decisionOf(AgentLoopActionKind::done)},
         {ok, {false, QStringLiteral("refused"), true}, ok}, {}, AgentLoopStopReason::completed,
         u("目标已完成；第 2 步「d」你第一次没有允许，第 3 步再做时允许了")},
        // Whatever else the ending names: a step that failed, or another the user refused.
        {"a refused send allowed when it came again, beside a failed step",
         {clickOn("a"), clickOn("b"), clickOn("send"), clickOn("send"), decisionOf(AgentLoopActionKind::done)},
         {ok, {false, QStringLiteral("no b")}, {false, QStringLiteral("refused"), true}, ok}, {}, AgentLoopStopReason::executionFailed,
         u("第 2 步「d」没有成功：no b；之后做了第 4 步「d」；第 3 步「d」你第一次没有允许，第 4 步再做时允许了")},
        {"a refused send allowed when it came again, beside another refused step",
         {clickOn("send"), clickOn("b"), clickOn("send"), decisionOf(AgentLoopActionKind::done)},
         {{false, QStringLiteral("refused"), true}, {false, QStringLiteral("refused"), true}, ok}, {}, AgentLoopStopReason::userCancelled,
         u("你没有允许第 2 步「d」，之后做了第 3 步「d」；第 1 步「d」你第一次没有允许，第 3 步再做时允许了")},
        {"a retry that failed its check makes nothing good", {clickOn("send"), clickOn("send"), decisionOf(AgentLoopActionKind::done)},
         {{false, QStringLiteral("no send yet")}, ok}, {{false, QStringLiteral("not sent")}}, AgentLoopStopReason::verificationFailed,
         u("第 2 步「d」没有成功，执行没有完成：not sent")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        decisions = c.decisions;
        executions = c.executions;
        verifications = c.verifications;
        const AgentLoopRunSummary summary = run(noSettle, callbacks());
        EXPECT_EQ(summary.stopReason, c.reason);
        EXPECT_EQ(summary.message, c.message);
    }
}

TEST_F(RunnerTest, CaptureAndDecisionFailuresEndTheRun)
{
    captureFailure = std::make_exception_ptr(AgentLoopRunnerCancelled());
    EXPECT_EQ(run(noSettle, callbacks()).stopReason, AgentLoopStopReason::userCancelled);
    captureFailure = std::make_exception_ptr(std::runtime_error("grab"));
    const AgentLoopRunSummary capture = run(noSettle, callbacks());
    EXPECT_EQ(capture.stopReason, AgentLoopStopReason::captureFailed);
    EXPECT_EQ(capture.message, u("环境快照失败：grab"));
    captureFailure = nullptr;
    const AgentLoopRunSummary decision = run(noSettle, callbacks());
    EXPECT_EQ(decision.stopReason, AgentLoopStopReason::decisionFailed);
    EXPECT_EQ(decision.message, u("决策失败：") + VLMError::parseError(QStringLiteral("no more")).description());
}

// A stop while the model is asked ends the run as stopped: the abandoned request's error is the
// stop's, not a failed decision, and an answer that came all the same is not carried out.
TEST_F(RunnerTest, AStopWhileTheModelDecidesEndsTheRunAsStopped)
{
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "answered" : "abandoned");
        cancelNow = false;
        calls.clear();
        auto c = callbacks();
        c.decide = [this, answered](AgentLoopDecisionContext) -> QCoro::Task<AgentLoopDecision> {
            calls << QStringLiteral("decide");
            cancelNow = true;
            if (!answered)
                throw CancellationError();
            co_return clickOn("a");
        };
        const AgentLoopRunSummary summary = run(noSettle, c);
        EXPECT_EQ(summary.stopReason, AgentLoopStopReason::userCancelled);
        EXPECT_EQ(summary.message, u("用户已中断执行"));
        EXPECT_TRUE(summary.steps.isEmpty());
        EXPECT_EQ(calls, (QStringList{QStringLiteral("capture 1 0"), QStringLiteral("decide")}));
    }
}

TEST_F(RunnerTest, TheThresholdIsLoweredForFineGrainedKinds)
{
    const struct {
        AgentLoopActionKind kind;
        qint64 minimum;
        qint64 confidence;
        bool executes;
        qint64 threshold;
    } cases[] = {
        {AgentLoopActionKind::click, 60, 45, true, 45},     {AgentLoopActionKind::click, 60, 44, false, 45},
        {AgentLoopActionKind::openApp, 60, 59, false, 60},  {AgentLoopActionKind::pressKey, 40, 30, true, 30},
        {AgentLoopActionKind::pressKey, 40, 29, false, 30}, {AgentLoopActionKind::unsupported, 60, 60, true, 60},
    };
    for (const auto& c : cases) {
        calls.clear();
        decisions = {decisionOf(c.kind, c.confidence), decisionOf(AgentLoopActionKind::done)};
        const AgentLoopRunSummary summary = run(AgentLoopConfig(12, c.minimum, 0, 3, 4), callbacks());
        EXPECT_EQ(calls.contains(QStringLiteral("execute ") + toRaw(c.kind)), c.executes) << toRaw(c.kind).toStdString();
        if (c.executes)
            continue;
        EXPECT_EQ(summary.stopReason, AgentLoopStopReason::lowConfidencePaused);
        EXPECT_EQ(summary.message, u("低置信度暂停：%1%（阈值 %2%）").arg(c.confidence).arg(c.threshold));
        ASSERT_EQ(summary.steps.size(), 1);
        EXPECT_EQ(summary.steps[0].execution.message, u("置信度 %1 低于阈值 %2，已暂停").arg(c.confidence).arg(c.threshold));
    }
}

TEST_F(RunnerTest, ARepeatIsJudgedOnTheLastRecordOnly)
{
    AgentLoopDecision described = clickOn("Save");
    described.action.description = QStringLiteral("other words");
    decisions = {clickOn("Save"), described, clickOn("Save", 10), decisionOf(AgentLoopActionKind::done)};
    verifications = {{false, QStringLiteral("not seen")}};
    const AgentLoopRunSummary summary = run(noSettle, callbacks());
    ASSERT_EQ(summary.steps.size(), 3);
    // Step 2: the same click after a successful execution, another description: skipped.
    EXPECT_EQ(summary.steps[1].execution.message, u("与上一步动作重复，已跳过并要求重新决策"));
    // Step 3: the last record is the skipped one, so the same click is judged anew (here: too unsure).
    EXPECT_EQ(summary.stopReason, AgentLoopStopReason::lowConfidencePaused);
    EXPECT_EQ(calls.filter(QStringLiteral("execute")).size(), 1);
}

TEST_F(RunnerTest, FailuresEscapeBeforeTheLastRetryAndStopAtTheLimit)
{
    LogCapture log;
    auto c = callbacks();
    c.escape = [this]() -> QCoro::Task<void> {
        calls << QStringLiteral("escape");
        co_return;
    };
    decisions = {clickOn("a"), clickOn("b"), clickOn("c"), clickOn("d"), clickOn("e"), clickOn("f")};
    executions = {{false, QStringLiteral("x")}, {true, QStringLiteral("ok")}, {true, QStringLiteral("ok")},
                  {false, QStringLiteral("y")}, {false, QStringLiteral("z")}, {false, QStringLiteral("w")}};
    // Step 2 fails verification (2 in a row), step 3 is verified (reset), steps 4 to 6 fail.
    verifications = {{false, QStringLiteral("no")}, {true, QStringLiteral("yes")}};
    const AgentLoopRunSummary summary = run(AgentLoopConfig(12, 60, 0, 3, 4), c);
    EXPECT_EQ(calls.indexOf(QStringLiteral("escape")), calls.indexOf(QStringLiteral("capture 3 2")) - 1);
    EXPECT_EQ(calls.lastIndexOf(QStringLiteral("escape")), calls.indexOf(QStringLiteral("capture 6 5")) - 1);
    EXPECT_EQ(calls.count(QStringLiteral("escape")), 2);
    EXPECT_EQ(summary.stopReason, AgentLoopStopReason::consecutiveFailuresExceeded);
    EXPECT_EQ(summary.message, u("连续 3 步失败，已停止：w"));
    EXPECT_EQ(summary.steps.size(), 6);
    EXPECT_TRUE(log.contains(QStringLiteral("[AgentLoop] Attempting escape before final retry")));
}

TEST_F(RunnerTest, TheFailureLimitComesBeforeTheStepCap)
{
    decisions = {clickOn("a")};
    executions = {{false, QStringLiteral("gone")}};
    const AgentLoopRunSummary both = run(AgentLoopConfig(1, 60, 0, 1, 4), callbacks());
    EXPECT_EQ(both.stopReason, AgentLoopStopReason::consecutiveFailuresExceeded);
    EXPECT_EQ(both.message, u("连续 1 步失败，已停止：gone"));

    decisions = {clickOn("a")};
    const AgentLoopRunSummary cap = run(AgentLoopConfig(1, 60, 0, 3, 4), callbacks());
    EXPECT_EQ(cap.stopReason, AgentLoopStopReason::maxStepsReached);
    EXPECT_EQ(cap.message, u("达到 1 步上限，已停止"));

    decisions = {clickOn("a"), clickOn("a")};
    const AgentLoopRunSummary repeat = run(AgentLoopConfig(12, 60, 0, 1, 4), callbacks());
    EXPECT_EQ(repeat.message, u("连续 1 步重复或失败，已停止"));
}

TEST_F(RunnerTest, APlanAdvancesWithVerifiedStepsAndMarksTheFailedStep)
{
    auto c = callbacks();
    c.planGoal = [](QString goal) -> QCoro::Task<TaskPlan> {
        co_return TaskPlan::fromDescriptions(goal, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    };
    decisions = {clickOn("a"), clickOn("b"), clickOn("c")};
    const AgentLoopRunSummary summary = run(AgentLoopConfig(3, 60, 0, 3, 4), c);
    EXPECT_EQ(summary.stopReason, AgentLoopStopReason::maxStepsReached);
    ASSERT_EQ(plans.size(), 4);
    EXPECT_TRUE(plans.last().isComplete());

    plans.clear();
    decisions = {clickOn("a"), clickOn("b")};
    verifications = {{true, QStringLiteral("ok")}, {false, QStringLiteral("nope")}};
    const AgentLoopRunSummary failed = run(AgentLoopConfig(12, 60, 0, 1, 4), c);
    EXPECT_EQ(failed.message, u("连续 1 步验证失败，已停止：nope"));
    ASSERT_EQ(plans.size(), 3);
    EXPECT_EQ(plans.last().steps[1].status, PlanStepStatus::failed);
}

TEST_F(RunnerTest, APauseIsPolledOnTheClock)
{
    pauseUntil = clock.monotonicNow() + std::chrono::seconds(2);
    decisions = {decisionOf(AgentLoopActionKind::done)};
    const AgentLoopRunSummary summary = test::driveTask(runner.run(QStringLiteral("g"), noSettle, callbacks()), clock,
                                                        std::chrono::milliseconds(200));
    EXPECT_EQ(summary.stopReason, AgentLoopStopReason::completed);
    // One check at the step's start, one before each of the ten waits, one after the model's answer.
    EXPECT_EQ(cancelChecks, 12);

    pauseUntil = clock.monotonicNow() + std::chrono::seconds(10);
    auto c = callbacks();
    c.shouldCancel = [this] { return clock.monotonicNow() >= pauseUntil - std::chrono::seconds(9); };
    EXPECT_EQ(run(noSettle, c).message, u("用户在暂停中停止了执行"));
}

TEST_F(RunnerTest, TheSettleWaitAndACancelDuringIt)
{
    decisions = {clickOn("a"), decisionOf(AgentLoopActionKind::done)};
    const MonotonicTime before = clock.monotonicNow();
    run(AgentLoopConfig(12, 60, 0.8, 3, 4), callbacks());
    EXPECT_EQ(clock.monotonicNow() - before, std::chrono::milliseconds(800));

    auto c = callbacks();
    int settles = 0;
    c.settle = [&settles]() -> QCoro::Task<void> {
        ++settles;
        co_return;
    };
    decisions = {clickOn("a"), decisionOf(AgentLoopActionKind::done)};
    const MonotonicTime again = clock.monotonicNow();
    run(AgentLoopConfig(12, 60, 0.8, 3, 4), c);
    EXPECT_EQ(clock.monotonicNow(), again);
    EXPECT_EQ(settles, 1);

    auto cancelling = callbacks();
    cancelling.settle = [this]() -> QCoro::Task<void> {
        cancelNow = true;
        co_return;
    };
    decisions = {clickOn("a")};
    const AgentLoopRunSummary cancelled = run(noSettle, cancelling);
    EXPECT_EQ(cancelled.stopReason, AgentLoopStopReason::userCancelled);
    ASSERT_EQ(cancelled.steps.size(), 1);
    EXPECT_TRUE(cancelled.steps[0].execution.success);
    EXPECT_EQ(cancelled.steps[0].verification, std::nullopt);
}

} // namespace
} // namespace vesk
