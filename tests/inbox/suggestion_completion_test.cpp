#include "core/inbox/suggestion_completion.h"

#include "inbox/inbox_fixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::u;
using C = SuggestionCompletion;
using Level = C::Level;

const QDateTime created = test::inboxT0;
const QDateTime completionNow = created.addSecs(3600);

CompletionEvidence line(const char* text, qint64 confidence = 80, const char* source = "currentStep", qint64 afterCreation = 600)
{
    return CompletionEvidence{u(text), created.addSecs(afterCreation), u("企业微信"), u("communication"), confidence,
                              u(source), u("frame:%1").arg(afterCreation)};
}

// One evidence line against one suggestion: what the line says, and whether it counts.
TEST(SuggestionCompletionTest, EvidenceTable)
{
    struct Case {
        const char* name;
        const char* title;
        const char* recipient; // nullptr for none
        CompletionEvidence evidence;
        std::optional<Level> level;
        const char* phrase;
    };
    const Case cases[] = {
        // Chinese: cues, phrases and disqualifiers.
        {"已 before the verb", "发送周报给财务", "财务", line("已发送周报给财务"), Level::high, "已发送"},
        {"no cue", "发送周报给财务", nullptr, line("发送周报给财务"), std::nullopt, ""},
        {"了 after the verb", "发送周报给财务", nullptr, line("发送周报给财务了"), Level::high, "发送"},
        {"成功 after", "保存季度报告", nullptr, line("季度报告保存成功"), Level::high, "保存成功"},
        {"已 wins over 成功", "保存季度报告", nullptr, line("季度报告已保存成功"), Level::high, "已保存"},
        {"bare 完成 is no hit", "完成季度报告", nullptr, line("完成季度报告"), std::nullopt, ""},
        {"已完成 is", "完成季度报告", nullptr, line("已完成季度报告"), Level::high, "已完成"},
        {"失败 after the verb", "发送周报给财务", nullptr, line("发送周报给财务失败了"), std::nullopt, ""},
        {"草稿 before the verb", "保存季度报告", nullptr, line("季度报告草稿已保存"), std::nullopt, ""},
        {"only the first hit counts", "保存季度报告", nullptr, line("还没发送先保存了季度报告"), std::nullopt, ""},
        {"punctuation and spaces are ignored", "回复邮件", nullptr, line("已 回复，邮件！"), Level::high, "已回复"},
        // Who saw it and how.
        {"reasoning line at most medium", "发送周报给财务", nullptr, line("已发送周报给财务", 80, "reasoning"), Level::medium, "已发送"},
        {"window title at most medium", "发送周报给财务", nullptr, line("已发送周报给财务", 80, "windowTitle"), Level::medium, "已发送"},
        {"task step is high", "发送周报给财务", nullptr, line("已发送周报给财务", 60, "step"), Level::high, "已发送"},
        {"confidence 59 at most medium", "发送周报给财务", nullptr, line("已发送周报给财务", 59), Level::medium, "已发送"},
        {"recipient missing from the window", "发送周报给财务", "老板", line("已发送周报给财务"), Level::medium, "已发送"},
        {"empty recipient counts as none", "发送周报给财务", "", line("已发送周报给财务"), Level::high, "已发送"},
        // Overlap of character pairs with the title (5 pairs in 整理季度报告).
        {"overlap exactly 0.6", "整理季度报告", nullptr, line("已提交季度报告"), Level::high, "已提交"},
        {"overlap exactly 0.4", "整理季度报告", nullptr, line("已提交度报告"), Level::medium, "已提交"},
        {"overlap 0.2", "整理季度报告", nullptr, line("已提交报告"), std::nullopt, ""},
        // Timing.
        {"exactly 300 s after creation", "发送周报给财务", nullptr, line("已发送周报给财务", 80, "currentStep", 300), std::nullopt, ""},
        {"301 s after creation", "发送周报给财务", nullptr, line("已发送周报给财务", 80, "currentStep", 301), Level::high, "已发送"},
        {"60 s after now", "发送周报给财务", nullptr, line("已发送周报给财务", 80, "currentStep", 3660), Level::high, "已发送"},
        {"61 s after now", "发送周报给财务", nullptr, line("已发送周报给财务", 80, "currentStep", 3661), std::nullopt, ""},
        // Latin text: only the Chinese verbs and cues count; letters compare without case.
        {"English wording alone", "Send weekly report", nullptr, line("Sent the weekly report, done"), std::nullopt, ""},
        {"Latin words around a Chinese verb", "发送Weekly Report", "Bob", line("已发送 weekly report 给 BOB"), Level::high, "已发送"},
        // Titles too short once normalised.
        {"three characters", "发邮件", nullptr, line("已发送邮件了"), std::nullopt, ""},
        {"three spaced Latin letters", "a b c", nullptr, line("已发送abc"), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto recipient = c.recipient ? std::optional<QString>(u(c.recipient)) : std::nullopt;
        const auto verdict = C::evaluate(u(c.title), std::nullopt, recipient, created, {c.evidence}, completionNow);
        ASSERT_EQ(verdict.has_value(), c.level.has_value()) << c.name;
        if (!verdict)
            continue;
        EXPECT_EQ(verdict->level, *c.level) << c.name;
        EXPECT_EQ(verdict->phrase, u(c.phrase)) << c.name;
        EXPECT_EQ(verdict->evidence, c.evidence.text) << c.name;
        EXPECT_EQ(verdict->at, c.evidence.at) << c.name;
        EXPECT_EQ(verdict->reference, c.evidence.reference) << c.name;
    }
}

TEST(SuggestionCompletionTest, WhichItemDecides)
{
    const QString title = u("发送周报给财务");
    EXPECT_EQ(C::evaluate(title, std::nullopt, std::nullopt, std::nullopt, {line("已发送周报给财务")}, completionNow), std::nullopt);
    EXPECT_EQ(C::evaluate(title, std::nullopt, std::nullopt, created, {}, completionNow), std::nullopt);

    CompletionEvidence own = line("已发送周报给财务");
    own.appName = u("V E S K 助手");
    CompletionEvidence noApp = line("已发送周报给财务");
    noApp.appName = u("  ");
    CompletionEvidence idle = line("已发送周报给财务");
    idle.state = u("system_idle");
    CompletionEvidence idleOtherCase = line("已发送周报给财务");
    idleOtherCase.state = u("System_Idle");
    EXPECT_EQ(C::evaluate(title, std::nullopt, std::nullopt, created, {own, noApp, idle}, completionNow), std::nullopt);
    EXPECT_EQ(C::evaluate(title, std::nullopt, std::nullopt, created, {idleOtherCase}, completionNow)->level, Level::high);

    // The first medium-grade item is kept until a high-grade one comes.
    const auto firstMedium = line("已发送周报给财务", 30, "currentStep", 700);
    const auto secondMedium = line("已发送周报给财务", 30, "currentStep", 800);
    const auto high = line("已发送周报给财务", 90, "currentStep", 900);
    auto verdict = C::evaluate(title, std::nullopt, std::nullopt, created, {firstMedium, secondMedium}, completionNow);
    EXPECT_EQ(verdict->reference, firstMedium.reference);
    verdict = C::evaluate(title, std::nullopt, std::nullopt, created, {firstMedium, high, secondMedium}, completionNow);
    EXPECT_EQ(verdict->level, Level::high);
    EXPECT_EQ(verdict->reference, high.reference);

    EXPECT_EQ(suggestionCompletionLevelFromRaw(u("medium")), Level::medium);
    EXPECT_EQ(suggestionCompletionLevelFromRaw(u("low")), std::nullopt);
}

} // namespace
} // namespace vesk
