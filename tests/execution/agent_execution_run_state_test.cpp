#include "core/execution/agent_execution_run_state.h"

#include "execution/execution_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vesk {
namespace {

using S = AgentExecutionStatus;
using D = AgentExecutionDisplayState;
using E = AgentExecutionEvidenceSource;
using Stage = AgentDispatchStage;

// One event of a record: a status, with the step and code a failed delivery step writes on it.
struct Step {
    S status;
    std::optional<Stage> stage = std::nullopt;
    const char* code = nullptr;
};

AgentExecutionRun record(const QList<Step>& steps, AgentTarget target = AgentTarget::qoderWork)
{
    AgentExecutionPackage package;
    package.taskID = QStringLiteral("task");
    package.setRenderedPrompt(QStringLiteral("# 任务"));
    AgentExecutionRun run(QStringLiteral("RUN"), QStringLiteral("task"), target, std::nullopt, std::nullopt, package, t0);
    int minute = 0;
    for (const Step& step : steps) {
        const std::optional<QString> code = step.code ? std::optional(QString::fromLatin1(step.code)) : std::nullopt;
        if (step.stage && code)
            run.recordFailure(*step.stage, *code, t0.addSecs(60 * minute));
        run.transition(step.status, E::adapter, std::nullopt, step.stage, code, t0.addSecs(60 * ++minute));
    }
    return run;
}

// Whether a record counts as withdrawn (nothing reached the tool) and whether its failed delivery
// step still stands, by the shape of its event log.
TEST(AgentExecutionRunState, WithdrawnAndStuckFollowTheEventsAfterThem)
{
    const Step waiting{S::awaitingConfirmation};
    const Step submitStuck{S::awaitingUser, Stage::submit, "submitKeyFailed"};
    struct Case {
        const char* name;
        QList<Step> steps;
        bool withdrawn;
        bool stuck;
    };
    const QList<Case> cases{
        {"preview closed", {waiting, {S::cancelled}}, true, false},
        {"cancelled while preparing", {{S::cancelled}}, true, false},
        {"stopped after opening the tool", {waiting, {S::openingTool}, {S::cancelled}}, false, false},
        {"Return still to press", {waiting, {S::openingTool}, {S::delivered}, submitStuck}, false, true},
        {"the tool ran after Return", {waiting, {S::openingTool}, {S::delivered}, submitStuck, {S::running}}, false, false},
        {"the tool answered", {waiting, {S::openingTool}, {S::delivered}, submitStuck, {S::completed}}, false, false},
        {"stopped while waiting for Return",
         {waiting, {S::openingTool}, {S::delivered}, submitStuck, {S::cancelled}}, false, true},
        {"failed at the step", {waiting, {S::openingTool}, {S::failed, Stage::activateApp, "dispatchFailed"}}, false, true},
        // The tool ran before the step gave way: the step is what is left.
        {"ran, then the step gave way",
         {waiting, {S::openingTool}, {S::delivered}, {S::running}, {S::awaitingUser, Stage::submit, "submitKeyFailed"}},
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AgentExecutionRunState state = AgentExecutionRunState::of(record(c.steps));
        EXPECT_EQ(state.withdrawn, c.withdrawn);
        EXPECT_EQ(state.stuckStage.has_value(), c.stuck);
        EXPECT_EQ(state.stuckCode.has_value(), c.stuck);
    }

    // A record written before events carried their step counts from its start.
    AgentExecutionRun legacy = record({waiting, {S::openingTool}, {S::delivered}, {S::awaitingUser}});
    legacy.recordFailure(Stage::submit, QStringLiteral("submitKeyFailed"), t0);
    EXPECT_EQ(AgentExecutionRunState::of(legacy).stuckStage, std::optional(Stage::submit));
    // A result read back from the tool settles it as well.
    AgentExecutionResult result;
    result.finalResponse = QStringLiteral("做完了");
    legacy.setResult(result, t0.addSecs(600));
    EXPECT_FALSE(AgentExecutionRunState::of(legacy).stuckStage);
}

// The one word the run's views show: the step while under way, the bucket once settled; a verdict
// of wrong moves no run out of "done", and an undo is a takeover like any other.
TEST(AgentExecutionRunState, LabelIsTheStepWhileUnderWayAndTheBucketOnceSettled)
{
    const auto reviewed = [](AgentExecutionReviewOutcome outcome, std::optional<QString> note = std::nullopt) {
        AgentExecutionRun run = record({{S::awaitingConfirmation}, {S::openingTool}, {S::delivered}, {S::completed}});
        run.setReview(AgentExecutionReview{outcome, t0.addSecs(3600), std::move(note)});
        return run;
    };
    struct Case {
        const char* name;
        AgentExecutionRun run;
        D displayState;
        const char* label;
        const char* icon;
    };
    const QList<Case> cases{
        {"awaiting confirmation", record({{S::awaitingConfirmation}}), D::inProgress, "等待确认",
         "person.crop.circle.badge.questionmark"},
        {"filled in", record({{S::awaitingConfirmation}, {S::openingTool}, {S::delivered}, {S::awaitingUser}}),
         D::inProgress, "已填入", "person.crop.circle.badge.questionmark"},
        {"done", record({{S::awaitingConfirmation}, {S::openingTool}, {S::delivered}, {S::completed}}), D::completed,
         "已完成", "checkmark.circle.fill"},
        {"judged incorrect", reviewed(AgentExecutionReviewOutcome::rejected), D::completed, "已完成",
         "checkmark.circle.fill"},
        {"undone", reviewed(AgentExecutionReviewOutcome::manualTakeover, undoneDispatchNote), D::completed, "已完成",
         "checkmark.circle.fill"},
        {"withdrawn", record({{S::awaitingConfirmation}, {S::cancelled}}), D::cancelled, "已取消", "xmark.circle.fill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AgentExecutionRunState state = AgentExecutionRunState::of(c.run);
        EXPECT_EQ(state.displayState, c.displayState);
        EXPECT_EQ(state.label, QString::fromUtf8(c.label));
        EXPECT_EQ(state.icon, QString::fromLatin1(c.icon));
    }
}

// A hand-off that fell back to the clipboard keeps the statuses recovery reads (delivered, then
// awaitingUser), but reads as what happened: the tool opened, the prompt waiting on the clipboard
// for the user's paste; never "已提交" or "已填入". After a deep link or a failed submit the prompt
// is in the composer, and those words stay.
TEST(AgentExecutionRunState, AClipboardHandOffReadsAsOpenedAndWaitingForThePaste)
{
    const QList<Step> opening{{S::awaitingConfirmation}, {S::openingTool}, {S::delivered}};
    const auto then = [&](QList<Step> rest) { return opening + rest; };
    struct Case {
        const char* name;
        AgentTarget target;
        QList<Step> steps;
        int notices;  // lines the path wrote while waiting (its notice, the monitor's)
        QList<const char*> labels;  // from the delivery on
        bool awaitingPaste;
        const char* label;
    };
    const QList<Case> cases{
        {"the fill found no composer", AgentTarget::qoder, then({{S::awaitingUser, Stage::findComposer, "composerNotFound"}}),
         1, {"已打开", "待你粘贴", "待你粘贴"}, true, "待你粘贴"},
        {"the fill had no permission", AgentTarget::qoder,
         then({{S::awaitingUser, Stage::accessibilityCheck, "permissionDenied"}}), 0, {"已打开", "待你粘贴"}, true, "待你粘贴"},
        {"CodePilot without a session", AgentTarget::codePilot, then({{S::awaitingUser, Stage::paste, "clipboardFallback"}}), 0,
         {"已打开", "待你粘贴"}, true, "待你粘贴"},
        {"pasted, and the tool ran", AgentTarget::qoder,
         then({{S::awaitingUser, Stage::findComposer, "composerNotFound"}, {S::running}}), 0, {"已打开", "待你粘贴", "执行中"},
         false, "执行中"},
        {"stopped while waiting for the paste", AgentTarget::qoder,
         then({{S::awaitingUser, Stage::findComposer, "composerNotFound"}, {S::cancelled}}), 0,
         {"已打开", "待你粘贴", "已取消"}, false, "已取消"},
        {"filled, the submit gave way", AgentTarget::qoder, then({{S::awaitingUser, Stage::submit, "submitKeyFailed"}}), 1,
         {"已提交", "已填入", "已填入"}, false, "已填入"},
        {"a link without the permission", AgentTarget::qoderWork,
         then({{S::awaitingUser, Stage::accessibilityCheck, "permissionDenied"}}), 0, {"已提交", "已填入"}, false, "已填入"},
        {"filled and submitted", AgentTarget::qoder, opening, 0, {"已提交"}, false, "已提交"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentExecutionRun run = record(c.steps, c.target);
        for (int i = 0; i < c.notices; ++i)
            run.appendEvidence(E::adapter, QStringLiteral("正文在剪贴板里"), std::nullopt, std::nullopt, t0.addSecs(3600));
        QStringList expected;
        for (const char* label : c.labels)
            expected.append(QString::fromUtf8(label));
        const QStringList labels = AgentExecutionRunState::eventLabels(run);
        ASSERT_EQ(labels.size(), run.events().size());
        const auto delivered = std::find_if(run.events().cbegin(), run.events().cend(),
                                            [](const AgentExecutionEvent& e) { return e.status == S::delivered; });
        EXPECT_EQ(labels.mid(delivered - run.events().cbegin()), expected);
        const AgentExecutionRunState state = AgentExecutionRunState::of(run);
        EXPECT_EQ(state.awaitingPaste, c.awaitingPaste);
        EXPECT_EQ(state.statusLabel, QString::fromUtf8(c.label));
        if (!state.settled) {
            EXPECT_EQ(state.label, state.statusLabel);
        }
    }
}

} // namespace
} // namespace vesk
