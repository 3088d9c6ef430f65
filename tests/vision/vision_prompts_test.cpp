#include "core/base/log.h"
#include "core/vision/vision_prompts.h"
#include "vision/golden.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::golden;

TEST(VisionPromptsTest, FixedPromptsMatchTheirTextsByteForByte)
{
    EXPECT_EQ(VisionPrompts::frameSystemPrompt().toUtf8(), golden("frame_system_prompt.txt").toUtf8());
    EXPECT_EQ(VisionPrompts::taskGroupRefinementInstruction().toUtf8(),
              golden("task_group_refinement_prompt.txt").toUtf8());
    EXPECT_EQ(VisionPrompts::storylineSystemPrompt().toUtf8(), golden("storyline_prompt.txt").toUtf8());
    EXPECT_EQ(VisionPrompts::sessionSynthesisInstruction().toUtf8(), golden("session_synthesis_prompt.txt").toUtf8());
    EXPECT_EQ(VisionPrompts::goalParsingSystemText(QStringLiteral("2026-03-05")).toUtf8(),
              golden("goal_parsing_prompt.txt").toUtf8());
}

TEST(VisionPromptsTest, FrameSystemContentAddsIdentityOnlyWhenGiven)
{
    const QString prompt = VisionPrompts::frameSystemPrompt();
    EXPECT_TRUE(prompt.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(VisionPrompts::frameSystemContent(std::nullopt), prompt);
    EXPECT_EQ(VisionPrompts::frameSystemContent(QString()), prompt + QStringLiteral("\n\n【用户身份】\n"));
    EXPECT_EQ(VisionPrompts::frameSystemContent(QStringLiteral("后端")), prompt + QStringLiteral("\n\n【用户身份】\n后端"));
}

TEST(VisionPromptsTest, FrameUserTextWithAndWithoutHistoryAndScene)
{
    const QString context = QStringLiteral("- 前台应用：Code\n- 窗口标题：a.cpp — demo");
    LogCapture log;
    const QString history = VisionPrompts::buildHistoryContextText(
        {{QStringLiteral("编辑 a.cpp"), QStringLiteral("保存文件"), QStringLiteral("Code")},
         {QStringLiteral("浏览 GitHub: Issues"), QStringLiteral("查看问题"), QStringLiteral("Google Chrome")}});
    EXPECT_TRUE(log.contains(QStringLiteral("[VLM] 注入 2 帧历史")));
    EXPECT_EQ(history, golden("frame_history_block.txt"));
    EXPECT_EQ(VisionPrompts::frameUserText(context, history, QStringLiteral("这是编码工具")),
              golden("frame_user_text.txt"));

    const QString empty = VisionPrompts::buildHistoryContextText({});
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[VLM] 注入 0 帧历史")));
    EXPECT_EQ(VisionPrompts::frameUserText(context, empty, std::nullopt), golden("frame_user_text_min.txt"));
    EXPECT_EQ(VisionPrompts::frameUserText(context, empty, QString()),
              golden("frame_user_text_min.txt") + QStringLiteral("\n场景提示："));
}

TEST(VisionPromptsTest, SynthesisSystemTextAddsEachBlockInOrder)
{
    const QString fixed = VisionPrompts::sessionSynthesisInstruction();
    EXPECT_EQ(VisionPrompts::sessionSynthesisSystemText(std::nullopt, std::nullopt, {}, {}, std::nullopt), fixed);
    // A goal of only blanks adds neither the goal block nor its rules.
    EXPECT_EQ(VisionPrompts::sessionSynthesisSystemText(std::nullopt, QStringLiteral(" \n "), {}, {}, std::nullopt),
              fixed);
    EXPECT_EQ(VisionPrompts::sessionSynthesisSystemText(QString(), std::nullopt, {}, {}, std::nullopt),
              fixed + QStringLiteral("\n\n【用户是谁】\n\n建议必须落在这个身份真实会交付的事情上，不要给与其职责无关的泛化建议。"));

    const QString full = VisionPrompts::sessionSynthesisSystemText(
        QStringLiteral("用户：张三\n长期职责与产出物：后端开发"),
        QStringLiteral("  1. 发布 v2\n   子目标：\n      - [未完成] (sg1) 写测试  \n"),
        {QStringLiteral("反例一"), QStringLiteral(" ")}, {QStringLiteral("正例一")}, QStringLiteral("【知识库】事实"));
    EXPECT_EQ(full.toUtf8(), golden("session_synthesis_full.txt").toUtf8());
    EXPECT_EQ(VisionPrompts::sessionSynthesisGoalRules(), golden("synthesis_goal_rules.txt"));
}

TEST(VisionPromptsTest, RefinementStorylineAndSynthesisUserTexts)
{
    const QString instruction = VisionPrompts::taskGroupRefinementInstruction();
    EXPECT_EQ(VisionPrompts::taskGroupRefinementSystemText(std::nullopt), instruction);
    EXPECT_EQ(VisionPrompts::taskGroupRefinementSystemText(QString()), instruction + QStringLiteral("\n\n【相关知识库】\n"));
    EXPECT_EQ(VisionPrompts::taskGroupRefinementUserText(QStringLiteral("[]")), QStringLiteral("请分析以下分组摘要：\n\n[]"));

    const QList<StorylineTaskInput> tasks{
        {QStringLiteral("task_001"), QStringLiteral("写代码"), QStringLiteral("修复分段"), QStringLiteral("Code"),
         QStringLiteral("09:00-09:07"), 7},
        {QStringLiteral("task_002"), QStringLiteral("查资料"), QString(), QStringLiteral("Firefox"),
         QStringLiteral("09:10-09:10"), 0}};
    EXPECT_EQ(VisionPrompts::storylineUserText(tasks),
              QStringLiteral("任务清单（格式：taskId | 时间段 | 时长 | 应用 | 任务名 | 意图）：\n\n"
                             "task_001 | 09:00-09:07 | 7分 | Code | 写代码 | 修复分段\n"
                             "task_002 | 09:10-09:10 | 0分 | Firefox | 查资料 | "));
    EXPECT_EQ(VisionPrompts::sessionSynthesisUserText(QStringLiteral("X")),
              QStringLiteral("以下是本次录制的任务摘要，请进行综合理解并给出建议：\n\nX"));
}

TEST(VisionPromptsTest, GoalParsingPutsTheDateBetweenItsAnchors)
{
    const QString text = VisionPrompts::goalParsingSystemText(QStringLiteral("2030-01-02"));
    EXPECT_TRUE(text.contains(QStringLiteral("今天是 2030-01-02，据此把相对时间算成具体日期。")));
    EXPECT_TRUE(text.endsWith(QLatin1Char('}')));
}

} // namespace
} // namespace vesk
