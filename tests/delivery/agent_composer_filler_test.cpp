#include "core/delivery/agent_composer_filler.h"

#include "core/base/json.h"
#include "core/base/text_units.h"
#include "delivery/delivery_fixture.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace vesk {
namespace agent_composer_filler_test {

using text::u;
using test::DeliveryFixture;

class AgentComposerFillerTest : public DeliveryFixture {
protected:
    AgentComposerFillOutcome fill(const QString& prompt, AgentTarget target = AgentTarget::qoder)
    {
        return test::runTask(AgentComposerFiller(bridge()).fillInPool(prompt, descriptor(target)));
    }
};

TEST_F(AgentComposerFillerTest, PastesIntoTheComposerAndReadsItBack)
{
    const auto outcome = fill(u("  第一行\r\n第二行 \n"));
    EXPECT_TRUE(outcome.isFilled());
    EXPECT_EQ(input.keys, QStringList({"Ctrl+N", "Ctrl+V"}));  // never Return: submitting is not the filler's job
    EXPECT_EQ(clipboard.textValue, u("第一行\r\n第二行"));
    EXPECT_EQ(composer->valueValue, u("第一行\r\n第二行"));
    EXPECT_EQ(input.clicks, QList<QPointF>({QPointF(300, 220)}));
    EXPECT_EQ(clock.timeouts(), 0);
}

TEST_F(AgentComposerFillerTest, EachStageFallsBackWithItsCodeAndReason)
{
    struct Case {
        const char* name;
        std::function<void(AgentComposerFillerTest&)> arrange;
        AgentDispatchStage stage;
        const char* code;
        const char* reason;
        const char* prompt = "写周报";
        AgentTarget target = AgentTarget::qoder;
    };
    const Case cases[] = {
        {"empty prompt, before the permission", [](auto& t) { t.accessibility.trusted = false; },
         AgentDispatchStage::accessibilityCheck, "emptyPrompt", "任务正文是空的", " \r\n "},
        {"no composer label, even without permission", [](auto& t) { t.accessibility.trusted = false; },
         AgentDispatchStage::findComposer, "unsupportedTarget", "没有登记 CodePilot 的输入框标识", "写周报",
         AgentTarget::codePilot},
        {"no permission",
         [](auto& t) {
             t.accessibility.trusted = false;
             t.windows.frontmost.reset();
         },
         AgentDispatchStage::accessibilityCheck, "permissionDenied", "Vesk 还没有辅助功能权限"},
        // A desktop that gives no answer in time is slow, not without permission.
        {"no answer about the permission",
         [](auto& t) {
             t.accessibility.trustAnswered = false;
             t.windows.frontmost.reset();
         },
         AgentDispatchStage::accessibilityCheck, "accessibilityUnanswered", "辅助功能接口迟迟没有回应（系统可能正忙），这次没有自动完成"},
        {"not running, not installed", [](auto& t) { t.workspace.running = {t.other}; },
         AgentDispatchStage::activateApp, "activateFailed", "唤不起 Qoder"},
        {"stays behind another application", [](auto& t) { t.windows.frontmost = t.other; },
         AgentDispatchStage::activateApp, "notFrontmost", "Qoder 未处于前台，放弃自动填入"},
        {"no focused window", [](auto& t) { t.accessibility.focusedWindows.clear(); },
         AgentDispatchStage::activateApp, "windowNotReady", "Qoder 窗口未就绪，放弃自动填入"},
        {"no composer", [](auto& t) { t.composer->descriptionValue = u("搜索"); },
         AgentDispatchStage::findComposer, "composerNotFound", "等不到 Qoder 的输入框"},
        // Another application comes to the front as the new session opens: the tool's window is no
        // longer the focused one its composer is looked for in, however plainly it shows.
        {"a focus thief before the composer is found",
         [](auto& t) {
             t.input.onNewTask = [&t] {
                 t.windows.frontmost = t.other;
                 t.accessibility.focusedWindows.clear();
             };
         },
         AgentDispatchStage::findComposer, "lostFocus", "Qoder 失去焦点，放弃自动填入"},
        {"a draft the new session keeps",
         [](auto& t) {
             t.composer->valueValue = u("我的草稿");
             t.input.newTaskClears = false;
         },
         AgentDispatchStage::findComposer, "draftOccupied", "Qoder 的输入框里已经有内容，没有覆盖你的草稿"},
        {"a composer 59 wide", [](auto& t) { t.composer->sizeValue = QSize(59, 40); },
         AgentDispatchStage::findComposer, "untrustedPosition", "Qoder 的输入框位置不可信，放弃自动填入"},
        {"the click raises another application",
         [](auto& t) { t.input.onClick = [&t] { t.windows.frontmost = t.other; }; },
         AgentDispatchStage::paste, "lostFocus", "Qoder 失去焦点，放弃自动填入"},
        {"another application's window takes the keys before the new session",
         [](auto& t) { t.windows.focused = WindowInfo{9, t.other.pid, t.other.name, u("Editor"), QRect(0, 0, 300, 300), true}; },
         AgentDispatchStage::activateApp, "lostFocus", "Qoder 失去焦点，放弃自动填入"},
        {"another application's window takes the keys as the paste goes",
         [](auto& t) {
             t.input.onClick = [&t] { t.windows.focused = WindowInfo{9, t.other.pid, t.other.name, u("Editor"), QRect(0, 0, 300, 300), true}; };
         },
         AgentDispatchStage::paste, "lostFocus", "Qoder 失去焦点，放弃自动填入"},
        {"the composer is gone after the paste",
         [](auto& t) { t.input.onClick = [&t] { t.composer->descriptionValue = u("已发送"); }; },
         AgentDispatchStage::readback, "composerNotFound", "Qoder 输入框在粘贴后无法重新定位"},
        {"the paste does not land", [](auto& t) { t.input.pasteLands = false; },
         AgentDispatchStage::readback, "readbackEmpty", "贴进去没有生效，输入框还是空的"},
        {"only whitespace after the paste",
         [](auto& t) {
             t.input.pasteLands = false;
             t.input.onClick = [&t] { t.composer->valueValue = u(" \n "); };
         },
         AgentDispatchStage::readback, "readbackMismatch", "贴进去的内容和原文对不上（原文 3 字，输入框里 3 字）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentComposerFillerTest& self = *this;
        // Each case starts from the fixture's arrangement.
        const auto savedRunning = workspace.running;
        const auto savedFocused = accessibility.focusedWindows;
        c.arrange(self);
        const auto outcome = fill(u(c.prompt), c.target);
        EXPECT_EQ(outcome, AgentComposerFillOutcome::fallback(u(c.reason), c.stage, QString::fromUtf8(c.code)));
        EXPECT_FALSE(input.keys.contains("Return"));
        if (c.stage == AgentDispatchStage::findComposer || c.stage == AgentDispatchStage::paste
            || QByteArray(c.code) == "lostFocus") {
            EXPECT_FALSE(input.keys.contains("Ctrl+V"));
        }
        // Restore.
        accessibility.trusted = true;
        accessibility.trustAnswered = true;
        input.onNewTask = nullptr;
        workspace.running = savedRunning;
        accessibility.focusedWindows = savedFocused;
        windows.frontmost = tool;
        windows.focused.reset();
        composer->descriptionValue = u("在这里输入新的任务");
        composer->valueValue = QString();
        composer->sizeValue = QSize(400, 40);
        input.newTaskClears = true;
        input.pasteLands = true;
        input.onClick = nullptr;
        input.keys.clear();
    }
}

// The click that focuses the composer lands in whatever window lies at its centre (300, 220): one
// of another application there (kept above the tool's, a notice) gets no click and nothing is
// pasted; beside the composer, or hidden, it changes nothing.
TEST_F(AgentComposerFillerTest, AWindowOverTheComposerGetsNoClick)
{
    const WindowInfo toolWindow = windows.windowList.front();
    const struct {
        const char* name;
        QRect frame;  // of the other application's window, listed over the tool's
        bool onScreen;
        bool filled;
    } cases[] = {
        {"another application's window over the composer", QRect(250, 150, 200, 200), true, false},
        {"another application's window beside it", QRect(320, 150, 200, 200), true, true},
        {"a hidden window over it", QRect(250, 150, 200, 200), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        windows.windowList = {WindowInfo{2, other.pid, other.name, QStringLiteral("Editor"), c.frame, c.onScreen}, toolWindow};
        input.clicks.clear();
        input.keys.clear();
        composer->valueValue = QString();
        const AgentComposerFillOutcome outcome = fill(u("写周报"));
        if (c.filled) {
            EXPECT_TRUE(outcome.isFilled());
            EXPECT_EQ(input.clicks, QList<QPointF>({QPointF(300, 220)}));
        } else {
            EXPECT_EQ(outcome, AgentComposerFillOutcome::fallback(u("Qoder 的输入框位置不可信，放弃自动填入"),
                                                                  AgentDispatchStage::findComposer, QStringLiteral("untrustedPosition")));
            EXPECT_TRUE(input.clicks.isEmpty());
            EXPECT_FALSE(input.keys.contains("Ctrl+V"));
        }
    }
}

TEST_F(AgentComposerFillerTest, DraftIsNeverOverwritten)
{
    composer->valueValue = u("我的草稿");
    input.newTaskClears = false;
    fill(u("新任务"));
    EXPECT_EQ(composer->valueValue, u("我的草稿"));
    EXPECT_TRUE(composer->setValues.isEmpty());
}

TEST_F(AgentComposerFillerTest, SmallestTrustedComposerAndWhitespaceOnlyDifferencesFill)
{
    composer->sizeValue = QSize(60, 8);
    composer->valueValue = u("  \n");  // blank counts as empty
    input.newTaskClears = false;
    EXPECT_TRUE(fill(u("a b\r\nc")).isFilled());
}

TEST_F(AgentComposerFillerTest, HungSearchesTimeOutWithoutHoldingTheFill)
{
    // Every walk of the window meets a frozen element before the composer: each search gives up
    // after its 6 s and the fill says the tool gave no answer in time, instead of hanging, or of
    // saying that it shows no composer.
    window->childList = {std::make_shared<test::HangingElement>(gate, u("AXTextArea")), group};
    const auto outcome = fill(u("写周报"));
    EXPECT_EQ(outcome, AgentComposerFillOutcome::fallback(u("辅助功能接口迟迟没有回应（系统可能正忙），这次没有自动完成"),
                                                          AgentDispatchStage::findComposer, u("accessibilityUnanswered")));
    EXPECT_EQ(clock.timeouts(), 24);  // 12 passes, two labels each
    EXPECT_FALSE(input.keys.contains("Ctrl+V"));
}

TEST(AgentComposerFillerRules, ReadbackAndLabels)
{
    EXPECT_TRUE(AgentComposerFiller::readbackMatches(u("a b\r\nc"), u("ab\nc ")));
    EXPECT_FALSE(AgentComposerFiller::readbackMatches(u("abc"), u("abd")));
    // User-perceived characters of the texts as they are: one emoji with its modifier is one.
    EXPECT_EQ(AgentComposerFiller::readbackFailureReason(u("好👍🏽"), u("好")),
              u("贴进去的内容和原文对不上（原文 2 字，输入框里 1 字）"));
    EXPECT_EQ(AgentComposerFiller::composerLabels(descriptor(AgentTarget::qoder)), QStringList({u("新的任务"), u("发送任务消息")}));
    EXPECT_EQ(AgentComposerFiller::composerLabels(descriptor(AgentTarget::qwenWork)), QStringList({u("描述任务，输入/调用技能")}));
    EXPECT_TRUE(AgentComposerFiller::composerLabels(descriptor(AgentTarget::workBuddy)).isEmpty());

    const AgentDispatchFailure failure{AgentDispatchStage::readback, u("readbackEmpty"), u("空的")};
    EXPECT_EQ(AgentDispatchFailure::fromJson(failure.toJson()), failure);
    QJsonObject unknownStage = failure.toJson();
    unknownStage[u("stage")] = u("typing");
    EXPECT_THROW(AgentDispatchFailure::fromJson(unknownStage), DecodeError);
    QJsonObject noReason = failure.toJson();
    noReason.remove(u("reason"));
    EXPECT_THROW(AgentDispatchFailure::fromJson(noReason), DecodeError);
    const auto plain = AgentComposerFillOutcome::fallback(u("手动粘贴"));
    EXPECT_EQ(plain.stage(), AgentDispatchStage::paste);
    EXPECT_EQ(plain.code(), u("fallback"));
    EXPECT_EQ(AgentComposerFillOutcome::filled().reason(), std::nullopt);
}

} // namespace agent_composer_filler_test
} // namespace vesk
