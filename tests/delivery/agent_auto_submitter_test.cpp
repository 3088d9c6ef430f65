#include "core/delivery/agent_auto_submitter.h"

#include "core/base/text_units.h"
#include "delivery/delivery_fixture.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace vesk {
namespace agent_auto_submitter_test {

using text::u;

class ScriptedBoundary final : public AgentAutoSubmitBoundary {
public:
    AccessibilityAccess access = AccessibilityAccess::granted;
    AgentComposerDraftState draft = AgentComposerDraftState::unknown;
    bool matches = true;
    bool pressed = true;
    QStringList calls;
    std::optional<QString> clipboard;

    AccessibilityAccess accessibilityAccess() override
    {
        calls.append("granted");
        return access;
    }
    AgentComposerDraftState composerDraftState() override
    {
        calls.append("draft");
        return draft;
    }
    bool pressSubmitKey() override
    {
        calls.append("press");
        return pressed;
    }
    void copyToClipboard(const QString& text) override { clipboard = text; }
    bool verifyPromptMatches(const QString&) override
    {
        calls.append("verify");
        return matches;
    }
};

TEST(AgentAutoSubmitter, DecidesInOrderAndKeepsThePromptOnTheClipboard)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedBoundary&)> arrange;
        const char* prompt;
        std::optional<const char*> reason;  // none: submitted
        bool copied;
    };
    const Case cases[] = {
        {"empty prompt", [](auto&) {}, " \n ", "任务正文是空的", false},
        {"no permission", [](auto& b) { b.access = AccessibilityAccess::denied; }, "写周报", "Vesk 还没有辅助功能权限", false},
        // A desktop too slow to answer is said so, and the prompt waits on the clipboard.
        {"no answer about the permission", [](auto& b) { b.access = AccessibilityAccess::unanswered; }, "写周报",
         "辅助功能接口迟迟没有回应（系统可能正忙），这次没有自动完成", true},
        {"occupied draft", [](auto& b) { b.draft = AgentComposerDraftState::occupied; }, "写周报",
         "Qoder 的输入框里已经有内容，没有覆盖你的草稿", true},
        {"other text in the composer", [](auto& b) { b.matches = false; }, "写周报",
         "Qoder 输入框中的内容与本次任务不一致，未自动提交，请核对后手动按回车", true},
        {"key not pressed", [](auto& b) { b.pressed = false; }, "写周报", "自动提交没按下去，正文留在Qoder输入框里，等你按回车",
         true},
        {"submitted", [](auto&) {}, " 写周报\n", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBoundary boundary;
        c.arrange(boundary);
        const auto outcome = AgentAutoSubmitter(boundary).submit(u(c.prompt), AgentTarget::qoder);
        if (c.reason) {
            EXPECT_EQ(outcome, AgentAutoSubmitOutcome::fallback(u(*c.reason)));
            // Only the mismatch says "不一致": the dispatch side tells it apart by that word.
            EXPECT_EQ(outcome.reason.contains(u("不一致")), boundary.calls.endsWith("verify"));
        } else {
            EXPECT_EQ(outcome, AgentAutoSubmitOutcome::success());
        }
        EXPECT_EQ(boundary.clipboard.has_value(), c.copied);
        if (c.copied) {
            EXPECT_EQ(boundary.clipboard, u("写周报"));
        }
    }
    EXPECT_EQ(AgentAutoSubmitter::stuckOutlet(AgentExecutionStatus::delivered), AgentExecutionStatus::resultUnknown);
    EXPECT_EQ(AgentAutoSubmitter::stuckOutlet(AgentExecutionStatus::running), std::nullopt);
    EXPECT_EQ(AgentAutoSubmitter::stuckOutlet(AgentExecutionStatus::awaitingUser), std::nullopt);
}

TEST(AgentAutoSubmitter, PromptMatching)
{
    struct Case {
        const char* expected;
        const char* actual;
        AgentTarget target;
        bool matches;
    };
    const Case cases[] = {
        {"第一行\r\n第二行", " 第一行\n 第二 行\n", AgentTarget::qoder, true},
        {"写周报", "写月报", AgentTarget::qoder, false},
        {"第一行\n第二行", "  VESK-Task-Runner 第一行\r\n第二行", AgentTarget::qwenWork, true},
        {"第一行\n第二行", "vesk-task-runner 第一行\n第二行", AgentTarget::qoder, false},
        {"第一行", "前缀 vesk-task-runner 第一行", AgentTarget::qwenWork, false},
        {"Café", "Cafe\u0301", AgentTarget::qoder, true},  // canonically equivalent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actual);
        EXPECT_EQ(AXAgentAutoSubmitBoundary::promptMatches(u(c.expected), u(c.actual), c.target), c.matches);
    }
    EXPECT_FALSE(AXAgentAutoSubmitBoundary::frontmostAllowsSubmit(std::nullopt, u("com.qoder.app")));
    EXPECT_FALSE(AXAgentAutoSubmitBoundary::frontmostAllowsSubmit(u("com.qoder.App"), u("com.qoder.app")));
    EXPECT_TRUE(AXAgentAutoSubmitBoundary::frontmostAllowsSubmit(u("com.qoder.app"), u("com.qoder.app")));
}

class AXAutoSubmitTest : public test::DeliveryFixture {
protected:
    AgentAutoSubmitOutcome submit(const QString& prompt, AgentTarget target = AgentTarget::qoder)
    {
        return test::runTask(AXAgentAutoSubmitBoundary::submitInPool(bridge(), prompt, target));
    }
};

TEST_F(AXAutoSubmitTest, PressesReturnIntoTheFocusedComposerHoldingThePrompt)
{
    composer->valueValue = u("写周报\n细节");
    accessibility.focusedElements[toolPid] = composer;
    EXPECT_EQ(submit(u("写周报\r\n细节")), AgentAutoSubmitOutcome::success());
    EXPECT_EQ(input.submitted, QStringList({u("写周报\n细节")}));
    EXPECT_TRUE(composer->focused);
}

TEST_F(AXAutoSubmitTest, FocusLeftElsewhereOrTextNeverShownIsNoSubmission)
{
    composer->valueValue = u("写周报");
    accessibility.focusedElements[toolPid] = group;
    EXPECT_EQ(submit(u("写周报")).reason, u("自动提交没按下去，正文留在Qoder输入框里，等你按回车"));
    EXPECT_TRUE(input.keys.isEmpty());
    // The composer holds the focus in its own tree, but a window of another application has the
    // keyboard: no Return goes there.
    accessibility.focusedElements[toolPid] = composer;
    windows.focused = WindowInfo{9, other.pid, other.name, u("Editor"), QRect(0, 0, 300, 300), true};
    EXPECT_EQ(submit(u("写周报")).reason, u("自动提交没按下去，正文留在Qoder输入框里，等你按回车"));
    EXPECT_TRUE(input.keys.isEmpty());
    windows.focused.reset();

    // The read-back polls for its 8 s and gives up; the prompt stays on the clipboard.
    composer->valueValue = u("别的内容");
    accessibility.focusedElements[toolPid] = composer;
    EXPECT_TRUE(submit(u("写周报")).reason.contains(u("不一致")));
    EXPECT_TRUE(input.keys.isEmpty());
    EXPECT_EQ(clipboard.textValue, u("写周报"));
    EXPECT_GE(clock.monotonicNow(), std::chrono::seconds(1008));
}

TEST_F(AXAutoSubmitTest, ToolWithoutComposerLabelsGetsReturnOnceFrontmost)
{
    tool.bundleIdentifier = descriptor(AgentTarget::qoderWork).bundleIdentifier;
    workspace.running = {other, tool};
    windows.frontmost = tool;
    EXPECT_EQ(submit(u("写周报"), AgentTarget::qoderWork), AgentAutoSubmitOutcome::success());
    EXPECT_EQ(input.keys, QStringList({"Return"}));

    input.keys.clear();
    windows.frontmost = other;
    EXPECT_EQ(submit(u("写周报"), AgentTarget::qoderWork).reason,
              u("自动提交没按下去，正文留在QoderWork输入框里，等你按回车"));
    EXPECT_TRUE(input.keys.isEmpty());
}

} // namespace agent_auto_submitter_test
} // namespace vesk
