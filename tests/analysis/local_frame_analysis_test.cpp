#include "core/analysis/local_frame_analysis.h"

#include "core/config/vesk_language.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(LocalFrameAnalysisTest, UnknownTaskNamesAndShortText)
{
    for (const QString& name : {QString(), QStringLiteral("  \n "), QStringLiteral("未知"), QStringLiteral("未知任务")})
        EXPECT_TRUE(LocalFrameAnalysis::isUnknownTaskName(name)) << name.toStdString();
    EXPECT_FALSE(LocalFrameAnalysis::isUnknownTaskName(QStringLiteral("Unknown")));

    const QString title24 = QString(24, QChar(u'标'));
    EXPECT_EQ(LocalFrameAnalysis::shortText(title24, 24), title24);
    EXPECT_EQ(LocalFrameAnalysis::shortText(title24 + QStringLiteral("尾"), 24), title24 + QStringLiteral("..."));
    // User-perceived characters: an emoji with a modifier counts once.
    const QString emoji = QStringLiteral("👍🏽👍🏽👍🏽");
    EXPECT_EQ(LocalFrameAnalysis::shortText(emoji, 2), QStringLiteral("👍🏽👍🏽..."));
}

TEST(LocalFrameAnalysisTest, AppFallbackWithAndWithoutBase)
{
    const VLMAnalysis bare = LocalFrameAnalysis::makeAppFallbackAnalysis(QStringLiteral(" "), QStringLiteral(" "), std::nullopt);
    EXPECT_EQ(bare.taskName, QStringLiteral("使用 当前应用"));
    EXPECT_EQ(bare.currentStep, QStringLiteral("在 当前应用 中操作"));
    EXPECT_EQ(bare.confidence, 55);
    EXPECT_EQ(bare.topic, QStringLiteral("其他"));
    EXPECT_EQ(bare.stateType, FrameState::activeWork);
    EXPECT_EQ(bare.contacts, QStringList());
    EXPECT_EQ(bare.reasoning, QStringLiteral("VLM失败或返回未知，使用应用兜底"));

    VLMAnalysis base;
    base.taskName = QStringLiteral("未知");
    base.currentStep = QStringLiteral("写代码");
    base.confidence = 80;
    base.reasoning = QStringLiteral("  ");
    base.stateType = FrameState::browsing;
    const VLMAnalysis kept = LocalFrameAnalysis::makeAppFallbackAnalysis(QStringLiteral("Xcode"), QStringLiteral("main.cpp"), base);
    EXPECT_EQ(kept.taskName, QStringLiteral("使用 Xcode"));
    EXPECT_EQ(kept.currentStep, QStringLiteral("写代码"));
    EXPECT_EQ(kept.confidence, 80);
    EXPECT_EQ(kept.stateType, FrameState::browsing);
    EXPECT_EQ(kept.reasoning, QStringLiteral("VLM失败或返回未知，使用应用兜底"));

    base.confidence = 10;
    base.currentStep.clear();
    base.reasoning = QStringLiteral("看不清");
    const VLMAnalysis raised = LocalFrameAnalysis::makeAppFallbackAnalysis(QStringLiteral("Xcode"), QStringLiteral("main.cpp"), base);
    EXPECT_EQ(raised.confidence, 55);
    EXPECT_EQ(raised.currentStep, QStringLiteral("在 Xcode 中操作: main.cpp"));
    EXPECT_EQ(raised.reasoning, QStringLiteral("看不清（应用兜底）"));
}

TEST(LocalFrameAnalysisTest, AppFallbackNamesFollowTheRunningLanguage)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    const VLMAnalysis bare = LocalFrameAnalysis::makeAppFallbackAnalysis(QStringLiteral(" "), QString(), std::nullopt);
    const VLMAnalysis titled =
        LocalFrameAnalysis::makeAppFallbackAnalysis(QStringLiteral("Mousepad"), QStringLiteral("notes.txt"), std::nullopt);
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    EXPECT_EQ(bare.taskName, QStringLiteral("Using the current app"));
    EXPECT_EQ(bare.currentStep, QStringLiteral("Working in the current app"));
    EXPECT_EQ(titled.taskName, QStringLiteral("Using Mousepad"));
    EXPECT_EQ(titled.currentStep, QStringLiteral("Working in Mousepad: notes.txt"));
}

TEST(LocalFrameAnalysisTest, AnalysisFromParseMapsStateText)
{
    ParsedContext parse;
    parse.taskName = QStringLiteral("任务");
    parse.stateType = QStringLiteral("system_idle");
    parse.confidence = 85;
    EXPECT_EQ(LocalFrameAnalysis::makeAnalysis(parse, LocalFrameAnalysis::failedCallReasoning).stateType, FrameState::systemIdle);
    parse.stateType = QStringLiteral("nonsense");
    const VLMAnalysis analysis = LocalFrameAnalysis::makeAnalysis(parse, LocalFrameAnalysis::lowQualityReasoning);
    EXPECT_EQ(analysis.stateType, FrameState::activeWork);
    EXPECT_EQ(analysis.confidence, 85);
    EXPECT_EQ(analysis.reasoning, QStringLiteral("VLM结果低质量，回退结构化解析"));
    EXPECT_FALSE(analysis.agentInsight.has_value());
}

TEST(LocalFrameAnalysisTest, PreVLMStateForIdleAndSystemScreens)
{
    CaptureFrame frame;
    frame.accessibility.appName = QStringLiteral("Unknown");
    EXPECT_EQ(LocalFrameAnalysis::detectPreVLMState(frame), FrameState::systemIdle);
    frame.inputEvents.append(InputEvent{});
    EXPECT_EQ(LocalFrameAnalysis::detectPreVLMState(frame), std::nullopt);

    frame.accessibility.appName = QStringLiteral("loginwindow");
    EXPECT_EQ(LocalFrameAnalysis::detectPreVLMState(frame), FrameState::systemIdle);
    frame.accessibility.appName = QStringLiteral("Spotlight");
    EXPECT_EQ(LocalFrameAnalysis::detectPreVLMState(frame), FrameState::transition);
    frame.accessibility.appName = QStringLiteral("Visual Studio Code");
    frame.inputEvents.clear();
    EXPECT_EQ(LocalFrameAnalysis::detectPreVLMState(frame), std::nullopt);
}

} // namespace
} // namespace vesk
