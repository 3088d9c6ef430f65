#include "dispatch/dispatch_fixture.h"

#include "core/config/vesk_language.h"
#include "core/execution/agent_execution_run_state.h"
#include "core/execution/agent_tool_registry.h"
#include "core/execution/dispatch_verification_copy.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vesk {
namespace {

using S = AgentExecutionStatus;
using Stage = AgentDispatchStage;
using Kind = CodePilotStreamUpdate::Kind;
using test::DeliveryHarness;

CodePilotStreamUpdate update(Kind kind, const QString& text = {}, std::optional<QString> tool = std::nullopt,
                             bool isError = false, std::optional<AgentExecutionResult> result = std::nullopt)
{
    CodePilotStreamUpdate u;
    u.kind = kind;
    u.text = text;
    u.toolName = std::move(tool);
    u.isError = isError;
    u.result = std::move(result);
    return u;
}

const QString kMismatch = QStringLiteral("千问办公 输入框中的内容与本次任务不一致，未自动提交，请核对后手动按回车");

TEST(WorkItemDeliveryTest, EachPathLeavesItsTraceInTheRun)
{
    struct Case {
        const char* name;
        AgentTarget target;
        bool granted;
        bool linkFails;
        std::optional<QString> submitFallback;  // the submitter's reason; none: submitted
        std::optional<AgentComposerFillOutcome> fill;
        bool clipboardFails;
        QList<S> statuses;
        std::optional<AgentSubmitPhase> phase;
        std::optional<Stage> stage;
        std::optional<QString> code;
        QString message;
        bool failure;
        int monitoring;
    };
    const auto fillFails = [](const char* code) {
        return AgentComposerFillOutcome::fallback(QStringLiteral("找不到输入框"), Stage::findComposer, QString::fromLatin1(code));
    };
    const QList<Case> cases{
        {"link submitted", AgentTarget::qwenWork, true, false, std::nullopt, std::nullopt, false,
         {S::awaitingConfirmation, S::openingTool, S::delivered}, AgentSubmitPhase::submitted, std::nullopt, std::nullopt,
         QStringLiteral("已替你提交到千问办公，正在确认对方收到"), false, 1},
        {"link mismatch", AgentTarget::qwenWork, true, false, kMismatch, std::nullopt, false,
         {S::awaitingConfirmation, S::openingTool, S::delivered, S::awaitingUser}, AgentSubmitPhase::fallback, Stage::submit,
         QStringLiteral("promptMismatch"), kMismatch + QStringLiteral("；正文同时在剪贴板"), false, 1},
        {"link key failed", AgentTarget::workBuddy, true, false, QStringLiteral("任务正文是空的"), std::nullopt, false,
         {S::awaitingConfirmation, S::openingTool, S::delivered, S::awaitingUser}, AgentSubmitPhase::fallback, Stage::submit,
         QStringLiteral("submitKeyFailed"), QStringLiteral("任务正文是空的；正文同时在剪贴板"), false, 1},
        {"link without permission", AgentTarget::qoderWork, false, false, std::nullopt, std::nullopt, false,
         {S::awaitingConfirmation, S::openingTool, S::delivered, S::awaitingUser}, AgentSubmitPhase::fallback,
         Stage::accessibilityCheck, QStringLiteral("permissionDenied"),
         DispatchVerificationCopy::autoSubmitNoAccessibilityNotice(AgentTarget::qoderWork), false, 1},
        {"link fails", AgentTarget::qoderWork, true, true, std::nullopt, std::nullopt, false,
         {S::awaitingConfirmation, S::openingTool, S::failed}, std::nullopt, Stage::activateApp,
         QStringLiteral("dispatchFailed"), QStringLiteral("拼不出合法的派发链接"), true, 0},
        {"link fails without permission", AgentTarget::qoderWork, false, true, std::nullopt, std::nullopt, false,
         {S::awaitingConfirmation, S::openingTool, S::failed}, std::nullopt, Stage::accessibilityCheck,
         QStringLiteral("permissionDenied"), QStringLiteral("拼不出合法的派发链接"), true, 0},
        {"fill submitted", AgentTarget::qoder, true, false, std::nullopt, AgentComposerFillOutcome::filled(), false,
         {S::awaitingConfirmation, S::openingTool, S::delivered}, AgentSubmitPhase::submitted, std::nullopt, std::nullopt,
         QStringLiteral("已替你提交到Qoder，正在确认对方收到"), false, 1},
        {"fill falls back", AgentTarget::qoder, true, false, std::nullopt, fillFails("composerNotFound"), false,
         {S::awaitingConfirmation, S::openingTool, S::delivered, S::awaitingUser}, AgentSubmitPhase::fallback,
         Stage::findComposer, QStringLiteral("composerNotFound"),
         QStringLiteral("自动填入没走通（找不到输入框）：已打开 Qoder，正文在剪贴板里，Ctrl+V 粘贴后回车提交"), false, 2},
        {"fill without permission", AgentTarget::qoder, false, false, std::nullopt, fillFails("permissionDenied"), false,
         {S::awaitingConfirmation, S::openingTool, S::delivered, S::awaitingUser}, AgentSubmitPhase::fallback,
         Stage::findComposer, QStringLiteral("permissionDenied"),
         QStringLiteral("Vesk 还没有辅助功能权限，无法自动填入。已打开 Qoder，正文在剪贴板里，Ctrl+V 粘贴后回车提交（请在桌面设置中打开辅助功能（辅助技术）支持）"),
         false, 2},
        {"clipboard cannot open", AgentTarget::qoder, true, false, std::nullopt, fillFails("composerNotFound"), true,
         {S::awaitingConfirmation, S::openingTool, S::failed}, std::nullopt, Stage::activateApp,
         QStringLiteral("launchFailed"), QStringLiteral("Qoder 没有安装在这台机器上；任务正文已复制到剪贴板，尚未交接"), true, 1},
        {"codepilot without session", AgentTarget::codePilot, true, false, std::nullopt, std::nullopt, false,
         {S::awaitingConfirmation, S::openingTool, S::delivered, S::awaitingUser}, AgentSubmitPhase::fallback, Stage::paste,
         QStringLiteral("clipboardFallback"), QStringLiteral("已打开 CodePilot，正文在剪贴板里：新建会话后 Ctrl+V 粘贴、回车提交"),
         false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryHarness h;
        h.granted = c.granted;
        if (c.linkFails)
            h.deepLinkFailure = QStringLiteral("x");
        if (c.submitFallback)
            h.submitOutcome = AgentAutoSubmitOutcome::fallback(*c.submitFallback);
        if (c.fill)
            h.fillOutcome = *c.fill;
        if (c.clipboardFails)
            h.clipboardFailure = QStringLiteral("x");
        const QString id = h.newRun(c.target);
        h.transmit(id, c.target);

        EXPECT_EQ(h.handoffs, 1);
        EXPECT_EQ(h.statuses(id).mid(1), c.statuses);  // after preparing
        const AgentExecutionRun run = h.run(id);
        EXPECT_EQ(run.submitPhase, c.phase);
        EXPECT_EQ(run.failureStage, c.stage);
        EXPECT_EQ(run.failureCode, c.code);
        ASSERT_FALSE(h.messages.isEmpty());
        EXPECT_EQ(h.messages.last().text, c.message);
        EXPECT_EQ(h.messages.last().failure, c.failure);
        EXPECT_EQ(h.messages.last().taskID, QStringLiteral("task-1"));
        EXPECT_EQ(h.monitored.size(), c.monitoring);
        // A link the system opened is all Vesk knows of a hand-off by link until the submitter answers.
        const bool byLink =
            AgentToolRegistry::adapter(c.target).descriptor().dispatchChannel == AgentDispatchChannel::deepLink;
        if (c.granted && !c.linkFails && byLink) {
            const QList<AgentExecutionEvent>& events = run.events();
            const auto delivered = std::find_if(events.cbegin(), events.cend(),
                                                [](const AgentExecutionEvent& e) { return e.status == S::delivered; });
            ASSERT_NE(delivered, events.cend());
            EXPECT_EQ(delivered->note, QStringLiteral("已请系统打开派发链接，正在核对目标工具里的正文并尝试提交"));
        }
    }
}

// While the submitter still checks the text and presses submit, the run's submission is open (a
// quit then leaves it for the next start to hand to the user's Return); it ends submitted or
// filled in, waiting for that Return. Over both paths that submit.
TEST(WorkItemDeliveryTest, TheRunsSubmissionStaysOpenUntilTheSubmitterAnswers)
{
    struct Case {
        const char* name;
        AgentTarget target;  // Qwen Work goes by link, Qoder fills the composer
        bool submitted;
        const char* label;
    };
    const Case cases[] = {
        {"link submitted", AgentTarget::qwenWork, true, "已提交"},
        {"link left for Return", AgentTarget::qwenWork, false, "已填入"},
        {"fill submitted", AgentTarget::qoder, true, "已提交"},
        {"fill left for Return", AgentTarget::qoder, false, "已填入"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryHarness h;
        if (!c.submitted)
            h.submitOutcome = AgentAutoSubmitOutcome::fallback(QStringLiteral("自动提交没按下去"));
        const QString id = h.newRun(c.target);
        std::optional<AgentExecutionRun> whileSubmitting;
        h.onSubmit = [&] { whileSubmitting = h.run(id); };
        h.transmit(id, c.target);
        ASSERT_TRUE(whileSubmitting);
        EXPECT_EQ(whileSubmitting->status(), S::delivered);
        EXPECT_EQ(whileSubmitting->submitPhase, AgentSubmitPhase::pending);
        EXPECT_EQ(AgentExecutionRunState::of(h.run(id)).label, QString::fromUtf8(c.label));
    }
}

// A hand-off left on the clipboard keeps the run's statuses (what recovery reads) and reads as
// what it was: the tool opened, the prompt waiting for the user's paste. Against a fill that left
// the prompt in the composer for Return.
TEST(WorkItemDeliveryTest, AHandOffLeftOnTheClipboardReadsAsOpenedAndWaitingForThePaste)
{
    struct Case {
        const char* name;
        AgentTarget target;
        std::optional<AgentComposerFillOutcome> fill;
        bool submitted;
        const char* delivered;  // the word for the move to delivered
        const char* waiting;    // the word for the run now
        bool awaitingPaste;
    };
    const Case cases[] = {
        {"no composer", AgentTarget::qoder,
         AgentComposerFillOutcome::fallback(QStringLiteral("等不到 Qoder 的输入框"), Stage::findComposer,
                                            QStringLiteral("composerNotFound")),
         false, "已打开", "待你粘贴", true},
        {"no permission", AgentTarget::qoder,
         AgentComposerFillOutcome::fallback(QStringLiteral("Vesk 还没有辅助功能权限"), Stage::accessibilityCheck,
                                            QStringLiteral("permissionDenied")),
         false, "已打开", "待你粘贴", true},
        {"CodePilot without a session", AgentTarget::codePilot, std::nullopt, false, "已打开", "待你粘贴", true},
        {"filled, left for Return", AgentTarget::qoder, AgentComposerFillOutcome::filled(), false, "已提交", "已填入", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryHarness h;
        if (c.fill)
            h.fillOutcome = *c.fill;
        if (!c.submitted)
            h.submitOutcome = AgentAutoSubmitOutcome::fallback(QStringLiteral("自动提交没按下去"));
        const QString id = h.newRun(c.target);
        h.transmit(id, c.target);
        ASSERT_EQ(h.handoffs, 1);
        const AgentExecutionRun run = h.run(id);
        EXPECT_EQ(h.statuses(id).mid(1), (QList<S>{S::awaitingConfirmation, S::openingTool, S::delivered, S::awaitingUser}));
        EXPECT_EQ(run.submitPhase, AgentSubmitPhase::fallback);
        const QStringList labels = AgentExecutionRunState::eventLabels(run);
        const auto delivered = std::find_if(run.events().cbegin(), run.events().cend(),
                                            [](const AgentExecutionEvent& e) { return e.status == S::delivered; });
        ASSERT_NE(delivered, run.events().cend());
        EXPECT_EQ(labels.at(delivered - run.events().cbegin()), QString::fromUtf8(c.delivered));
        EXPECT_EQ(labels.constLast(), QString::fromUtf8(c.waiting));
        const AgentExecutionRunState state = AgentExecutionRunState::of(run);
        EXPECT_EQ(state.awaitingPaste, c.awaitingPaste);
        EXPECT_EQ(state.label, QString::fromUtf8(c.waiting));
    }
}

// The notices are shown in the running language; the run keeps its notes in the stored Chinese.
TEST(WorkItemDeliveryTest, NoticesFollowTheRunningLanguage)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    const struct {
        const char* name;
        AgentTarget target;
        bool granted;
        std::optional<AgentComposerFillOutcome> fill;
        const char* message;
    } cases[] = {
        {"fill submitted", AgentTarget::qoder, true, AgentComposerFillOutcome::filled(),
         "Submitted to Qoder for you; checking that it arrived"},
        {"codepilot without session", AgentTarget::codePilot, true, std::nullopt,
         "CodePilot is open and the text is on the clipboard: start a new session, paste with Ctrl+V and press Return"},
        {"link without permission", AgentTarget::qoderWork, false, std::nullopt,
         "Filled into QoderWork; the text is waiting in the box for you to press Return (Vesk has no accessibility "
         "access yet, so it did not submit)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryHarness h;
        h.granted = c.granted;
        if (c.fill)
            h.fillOutcome = *c.fill;
        const QString id = h.newRun(c.target);
        h.transmit(id, c.target);
        ASSERT_FALSE(h.messages.isEmpty());
        EXPECT_EQ(h.messages.last().text, QString::fromUtf8(c.message));
        EXPECT_FALSE(h.messages.last().failure);
        const QString note = h.notes(id).last();
        EXPECT_TRUE(std::any_of(note.cbegin(), note.cend(), [](QChar ch) { return ch.unicode() >= 0x4E00 && ch.unicode() <= 0x9FFF; }))
            << "the stored note stays Chinese: " << note.toStdString();
    }
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

TEST(WorkItemDeliveryTest, WaitingNotesNameTheStepThatNeedsTheUser)
{
    DeliveryHarness h;
    h.fillOutcome = AgentComposerFillOutcome::fallback(QStringLiteral("找不到输入框"), Stage::findComposer, QStringLiteral("c"));
    const QString fill = h.newRun(AgentTarget::qoder);
    h.transmit(fill, AgentTarget::qoder);
    EXPECT_EQ(h.notes(fill).last(), QStringLiteral("等待你在Qoder中粘贴并提交（找不到输入框）"));
    EXPECT_TRUE(h.notes(fill).contains(QStringLiteral("正在填入 Qoder 的输入框…")));

    const QString pilot = h.newRun(AgentTarget::codePilot);
    h.transmit(pilot, AgentTarget::codePilot);
    EXPECT_EQ(h.notes(pilot).last(), QStringLiteral("等待你粘贴并提交；提交后自动回收反馈"));
}

TEST(WorkItemDeliveryTest, ARefusedOpeningEndsTheDeliveryWithEvidence)
{
    DeliveryHarness h;
    const QString id = h.newRun(AgentTarget::qwenWork);
    h.store.transition(id, S::cancelled, AgentExecutionEvidenceSource::userAction, std::nullopt, std::nullopt,
                       std::nullopt, h.clock.now());
    EXPECT_FALSE(WorkItemActionCoordinator::transmit(
        h.services(), QStringLiteral("task-1"), QStringLiteral("做这件事"), id, AgentTarget::qwenWork, std::nullopt,
        [&h](const QString& task, const QString& text, bool failure) { h.messages.append({task, text, failure}); },
        [&h] { ++h.handoffs; }));
    EXPECT_EQ(h.handoffs, 1);
    EXPECT_TRUE(h.opened.isEmpty());
    EXPECT_EQ(h.run(id).status(), S::cancelled);
    EXPECT_TRUE(h.notes(id).last().startsWith(QStringLiteral("无法保存派发记录：")));
    // The user hears of it where they sent from, as a failure.
    ASSERT_EQ(h.messages.size(), 1);
    EXPECT_TRUE(h.messages.front().failure);
    EXPECT_EQ(h.messages.front().taskID, QStringLiteral("task-1"));
    EXPECT_EQ(h.messages.front().text, h.notes(id).last());
}

TEST(WorkItemDeliveryTest, TheWatchdogMovesOnlyARunStillDelivered)
{
    for (const bool movedOn : {false, true}) {
        DeliveryHarness h;
        const QString id = h.newRun(AgentTarget::qoderWork);
        h.transmit(id, AgentTarget::qoderWork);
        ASSERT_EQ(h.run(id).status(), S::delivered);
        if (movedOn)
            h.store.transition(id, S::running, AgentExecutionEvidenceSource::localDatabase, std::nullopt, std::nullopt,
                               std::nullopt, h.clock.now());
        h.clock.advance(std::chrono::milliseconds(29999));
        EXPECT_EQ(h.run(id).status(), movedOn ? S::running : S::delivered);
        h.clock.advance(std::chrono::milliseconds(1));
        const AgentExecutionRun run = h.run(id);
        if (movedOn) {
            EXPECT_EQ(run.status(), S::running);
        } else {
            EXPECT_EQ(run.status(), S::resultUnknown);
            EXPECT_EQ(run.events().last().source, AgentExecutionEvidenceSource::localDatabase);
            EXPECT_EQ(run.events().last().note,
                      QStringLiteral("自动提交已发出，30 秒还没确认对方收到，结果未知：去QoderWork会话里核对这一条，确认后把结果粘贴回 Vesk"));
        }
        EXPECT_EQ(h.clock.sleeperCount(), 0);
    }
}

TEST(WorkItemDeliveryTest, CodePilotStreamUpdatesLandInTheRun)
{
    AgentSessionRecollection session;
    session.target = AgentTarget::codePilot;
    session.chatID = QStringLiteral("chat-7");
    session.title = QStringLiteral("周报");
    AgentExecutionResult result;
    result.finalResponse = QStringLiteral("做完了");
    result.summary = QStringLiteral("做完了");

    DeliveryHarness h;
    h.stream = {update(Kind::accepted),
                update(Kind::started),
                update(Kind::text, QStringLiteral("\n\n  ") + QString(300, QLatin1Char('a')) + QStringLiteral("  \n")),
                update(Kind::text, QStringLiteral("   \n")),
                update(Kind::thinking, QStringLiteral("想")),
                update(Kind::toolStarted, QStringLiteral("grep")),
                update(Kind::toolFinished, {}, std::nullopt, true),
                update(Kind::toolFinished, {}, QStringLiteral("grep"), false),
                update(Kind::status, QStringLiteral("快好了")),
                update(Kind::completed, {}, std::nullopt, false, result),
                update(Kind::text, QStringLiteral("迟到的文字")),
                update(Kind::done)};
    const QString id = h.newRun(AgentTarget::codePilot);
    h.transmit(id, AgentTarget::codePilot, session);

    EXPECT_EQ(h.opened, QStringList{QStringLiteral("append:chat-7:codePilot")});
    EXPECT_EQ(h.handoffs, 1);
    const AgentExecutionRun run = h.run(id);
    EXPECT_EQ(run.status(), S::completed);
    EXPECT_EQ(run.submitPhase, AgentSubmitPhase::submitted);
    EXPECT_TRUE(run.result().has_value());
    const QStringList notes = h.notes(id);
    EXPECT_TRUE(notes.contains(QString(240, QLatin1Char('a'))));
    for (const char* expected : {"CodePilot 已接收任务", "CodePilot 已开始返回执行事件", "正在分析", "正在调用：grep",
                                 "工具执行失败", "grep执行完成", "快好了", "已收到执行反馈，等待你验收"})
        EXPECT_TRUE(notes.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(notes.contains(QStringLiteral("迟到的文字")));
    EXPECT_EQ(h.monitored, QStringList{id});
    ASSERT_EQ(h.messages.size(), 2);
    EXPECT_EQ(h.messages.first().text, QStringLiteral("正在把任务追加到 CodePilot 的《周报》…"));
    EXPECT_EQ(h.messages.last().text, QStringLiteral("CodePilot 的《周报》执行流已结束"));
    EXPECT_FALSE(h.messages.last().failure);
}

TEST(WorkItemDeliveryTest, ACutCodePilotStreamIsUnknownAfterDeliveryAndFailedBefore)
{
    AgentSessionRecollection session;
    session.chatID = QStringLiteral("chat-7");
    session.title = QStringLiteral("周报");
    const QString error = QStringLiteral("连不上 CodePilot 的本地服务，确认它已经打开");
    for (const bool afterStart : {true, false}) {
        DeliveryHarness h;
        if (afterStart)
            h.stream = {update(Kind::accepted), update(Kind::started)};
        h.streamFailure = QStringLiteral("cut");
        const QString id = h.newRun(AgentTarget::codePilot);
        h.transmit(id, AgentTarget::codePilot, session);
        const AgentExecutionRun run = h.run(id);
        EXPECT_EQ(h.messages.last().text, error);
        EXPECT_TRUE(h.messages.last().failure);
        EXPECT_EQ(run.events().last().source, AgentExecutionEvidenceSource::httpResponse);
        if (afterStart) {
            EXPECT_EQ(run.status(), S::resultUnknown);
            EXPECT_EQ(run.events().last().note, QStringLiteral("执行连接中断：") + error + QStringLiteral("；继续从本机会话补收反馈"));
            EXPECT_EQ(h.monitored, (QStringList{id, id}));
        } else {
            EXPECT_EQ(run.status(), S::failed);
            EXPECT_EQ(run.events().last().note, error);
            EXPECT_FALSE(run.submitPhase.has_value());
            EXPECT_TRUE(h.monitored.isEmpty());
        }
    }
}

TEST(WorkItemDeliveryTest, AStreamEndingWithoutResultAsksTheMonitor)
{
    for (const QString& text : {QString(), QStringLiteral("做了一半")}) {
        DeliveryHarness h;
        const QString id = h.newRun(AgentTarget::codePilot);
        const DeliveryServices services = h.services();
        h.store.transition(id, S::openingTool, AgentExecutionEvidenceSource::userAction, std::nullopt, std::nullopt,
                           std::nullopt, h.clock.now());
        WorkItemActionCoordinator::applyCodePilot(services, update(Kind::accepted), id);
        WorkItemActionCoordinator::applyCodePilot(services, update(Kind::endedWithoutResult, text), id);
        const AgentExecutionRun run = h.run(id);
        EXPECT_EQ(run.status(), S::resultUnknown);
        EXPECT_EQ(run.events().last().note, QStringLiteral("执行流结束，但没有收到终态；将从会话记录继续核验"));
        EXPECT_EQ(run.result().has_value(), !text.isEmpty());
        EXPECT_EQ(h.monitored, (QStringList{id, id}));
    }
}

} // namespace
} // namespace vesk
