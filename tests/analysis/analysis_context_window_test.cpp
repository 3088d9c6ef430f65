#include "support/analysis_test_support.h"

#include "core/analysis/analysis_context_window.h"
#include "core/config/vesk_language.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::secondsAfterEpoch;

VLMAnalysis analysisOf(const QString& task, const QString& step)
{
    VLMAnalysis analysis;
    analysis.taskName = task;
    analysis.currentStep = step;
    return analysis;
}

TEST(AnalysisContextWindowTest, FirstFrameGetsGoalEvidenceAndPlainReason)
{
    AnalysisContextWindow window;
    const VLMAnalysis enriched =
        window.enrich(analysisOf(QStringLiteral("写报告"), QStringLiteral("编辑第二节")), QStringLiteral("Pages"),
                      QString(40, QChar(u'题')), secondsAfterEpoch(0));
    ASSERT_TRUE(enriched.agentInsight);
    EXPECT_EQ(enriched.agentInsight->goal, QStringLiteral("完成写报告的内容修订。"));
    EXPECT_TRUE(enriched.agentInsight->contextLinks.isEmpty());
    EXPECT_EQ(enriched.agentInsight->confidenceReason, QStringLiteral("基于当前窗口上下文与连续操作轨迹推断。"));
    EXPECT_EQ(enriched.agentInsight->evidenceRefs,
              (QStringList{QStringLiteral("前台应用：Pages"), QStringLiteral("窗口标题：") + QString(36, QChar(u'题')) + QStringLiteral("...")}));
}

TEST(AnalysisContextWindowTest, LinksFromThePreviousEntryWithinFortyFiveSeconds)
{
    AnalysisContextWindow window;
    VLMAnalysis previous = analysisOf(QStringLiteral("调研"), QStringLiteral("浏览文档"));
    previous = window.enrich(previous, QStringLiteral("Safari"), QString(), secondsAfterEpoch(0));
    window.append(previous, QStringLiteral("Safari"), secondsAfterEpoch(0));

    const VLMAnalysis next = window.enrich(analysisOf(QStringLiteral("写代码"), QStringLiteral("编辑 main.cpp")),
                                           QStringLiteral("Xcode"), QString(), secondsAfterEpoch(10));
    EXPECT_EQ(next.agentInsight->contextLinks,
              (QStringList{QStringLiteral("从Safari切换到Xcode，继续推进「写代码」。"),
                           QStringLiteral("由资料查阅阶段转入落地修改/记录阶段。"),
                           QStringLiteral("延续前序目标：收集并核对调研相关信息。")}));
    EXPECT_EQ(next.agentInsight->confidenceReason,
              QStringLiteral("基于当前窗口上下文与最近步骤链路推断，存在可追溯前后关联。"));

    // 46 s later the entry is gone: no generated link at all.
    const VLMAnalysis late = window.enrich(analysisOf(QStringLiteral("写代码"), QStringLiteral("编辑")),
                                           QStringLiteral("Xcode"), QString(), secondsAfterEpoch(46));
    EXPECT_TRUE(late.agentInsight->contextLinks.isEmpty());
    EXPECT_TRUE(window.entries().isEmpty());
}

TEST(AnalysisContextWindowTest, RulesAndMerging)
{
    EXPECT_EQ(AnalysisContextWindow::inferStepRelation(QStringLiteral("修改配置"), QStringLiteral("运行测试")), QString());
    EXPECT_EQ(AnalysisContextWindow::inferStepRelation(QStringLiteral("更新配置"), QStringLiteral("运行测试")),
              QStringLiteral("由修改阶段转入验证阶段。"));
    EXPECT_EQ(AnalysisContextWindow::deriveGoal(QString(), QString()), QString());
    EXPECT_EQ(AnalysisContextWindow::deriveGoal(QString(), QStringLiteral("搜索资料")), QStringLiteral("收集并核对当前主题相关信息。"));
    EXPECT_EQ(AnalysisContextWindow::deriveGoal(QStringLiteral("开会"), QStringLiteral("讨论")), QStringLiteral("推进开会的下一步。"));

    // Model evidence first, duplicates after trimming count once, at most four.
    AnalysisContextWindow window;
    VLMAnalysis analysis = analysisOf(QStringLiteral("任务"), QString());
    analysis.agentInsight = AgentInsight{};
    analysis.agentInsight->evidenceRefs = {QStringLiteral("a"), QStringLiteral(" a "), QStringLiteral("b"), QStringLiteral("c"),
                                           QStringLiteral("d"), QStringLiteral("e")};
    analysis.actualAppName = QStringLiteral("Real");
    const VLMAnalysis enriched = window.enrich(analysis, QStringLiteral("App"), QStringLiteral("T"), secondsAfterEpoch(0));
    EXPECT_EQ(enriched.agentInsight->evidenceRefs, (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(enriched.actualAppName, QStringLiteral("Real"));
}

// In English the window writes its texts in English, and the Chinese ones older versions stored
// read in English too, the names and the model's words inside them kept.
TEST(AnalysisContextWindowTest, ItsOwnTextsFollowTheRunningLanguage)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    AnalysisContextWindow window;
    VLMAnalysis previous = window.enrich(analysisOf(QStringLiteral("Research"), QStringLiteral("浏览文档")),
                                         QStringLiteral("Safari"), QString(), secondsAfterEpoch(0));
    window.append(previous, QStringLiteral("Safari"), secondsAfterEpoch(0));
    const VLMAnalysis next = window.enrich(analysisOf(QStringLiteral("Write code"), QStringLiteral("编辑 main.cpp")),
                                           QStringLiteral("Xcode"), QStringLiteral("main.cpp"), secondsAfterEpoch(10));
    EXPECT_EQ(next.agentInsight->goal, QStringLiteral("Finish revising Write code."));
    EXPECT_EQ(next.agentInsight->contextLinks,
              (QStringList{QStringLiteral("Switched from Safari to Xcode to carry on with “Write code”."),
                           QStringLiteral("Moved on from reading up to making changes or taking notes."),
                           QStringLiteral("Carries on the earlier goal: Gather and check the information on Research.")}));
    EXPECT_EQ(next.agentInsight->evidenceRefs,
              (QStringList{QStringLiteral("App in front: Xcode"), QStringLiteral("Window title: main.cpp")}));

    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"从Safari切换到Xcode，继续推进「写代码」。", "Switched from Safari to Xcode to carry on with “写代码”."},
        {"延续前序目标：收集并核对调研相关信息。", "Carries on the earlier goal: Gather and check the information on 调研."},
        {"推进当前任务的下一步。", "Take the next step on the current task."},
        {"窗口标题：周报.md", "Window title: 周报.md"},
        {"基于当前窗口上下文与连续操作轨迹推断。", "Inferred from the current window and the continuous trail of actions."},
        {"用户在整理周报", "用户在整理周报"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnalysisContextWindow::shownText(QString::fromUtf8(c.stored)), QString::fromUtf8(c.shown)) << c.stored;
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    EXPECT_EQ(AnalysisContextWindow::shownText(QStringLiteral("推进当前任务的下一步。")), QStringLiteral("推进当前任务的下一步。"));
}

TEST(AnalysisContextWindowTest, WindowLimitsHistoryAndHint)
{
    AnalysisContextWindow window;
    EXPECT_EQ(window.temporalContextHint(secondsAfterEpoch(0)), std::nullopt);
    window.append(analysisOf(QStringLiteral("   "), QStringLiteral("x")), QStringLiteral("A"), secondsAfterEpoch(0));
    EXPECT_TRUE(window.entries().isEmpty()); // a blank task name adds nothing

    for (int i = 0; i < 13; ++i)
        window.append(analysisOf(QStringLiteral("任务%1").arg(i), i == 12 ? QString() : QStringLiteral("步骤")), QStringLiteral("A"), secondsAfterEpoch(i));
    ASSERT_EQ(window.entries().size(), 12);
    EXPECT_EQ(window.entries().first().taskName, QStringLiteral("任务1"));

    const auto context = window.requestContext(secondsAfterEpoch(13));
    EXPECT_EQ(context.recentHistory.size(), 8);
    EXPECT_EQ(context.recentHistory.last().step, QStringLiteral("无明确深层意图")); // empty step falls back to the intent
    EXPECT_EQ(context.previousTaskNames.size(), 6);
    EXPECT_EQ(context.previousIntents.last(), QStringLiteral("无明确深层意图"));

    AnalysisContextWindow longNames;
    longNames.append(analysisOf(QString(19, QChar(u'长')), QStringLiteral("步")), QStringLiteral("App"), secondsAfterEpoch(0));
    EXPECT_EQ(longNames.temporalContextHint(secondsAfterEpoch(1)),
              QStringLiteral("近期工作链路（45秒窗口）：App: ") + QString(18, QChar(u'长')) + QStringLiteral("... -> 步"));
}

} // namespace
} // namespace vesk
