#include "core/vision/work_category_classifier.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(WorkCategoryClassifierTest, ClassifyIsExactAndFirstListWins)
{
    const QList<std::pair<QString, WorkCategory>> cases = {
        {QStringLiteral("Code"), WorkCategory::deepWork},
        {QStringLiteral("Visual Studio Code"), WorkCategory::deepWork},
        {QStringLiteral("code"), WorkCategory::other},
        {QStringLiteral("Terminal"), WorkCategory::deepWork},
        {QStringLiteral("iTerm2"), WorkCategory::deepWork},
        {QStringLiteral("微信"), WorkCategory::communication},
        {QStringLiteral("Zoom"), WorkCategory::communication},
        {QStringLiteral("Preview"), WorkCategory::information},
        {QStringLiteral("预览"), WorkCategory::information},
        {QStringLiteral("Google Chrome"), WorkCategory::information},
        {QStringLiteral("Finder"), WorkCategory::organization},
        {QStringLiteral("访达"), WorkCategory::organization},
        {QStringLiteral("Vesk"), WorkCategory::other},
        {QStringLiteral("System Settings"), WorkCategory::other},
        {QStringLiteral("loginwindow"), WorkCategory::other},
        {QString(), WorkCategory::other},
    };
    for (const auto& [name, category] : cases)
        EXPECT_EQ(WorkCategoryClassifier::classify(name), category) << name.toStdString();
}

TEST(WorkCategoryClassifierTest, SceneTags)
{
    using Tag = WorkCategoryClassifier::SceneTag;
    const Tag fallback{WorkCategory::other, QStringLiteral("其他"), FrameState::activeWork, QString(), false};
    EXPECT_EQ(WorkCategoryClassifier::sceneTag(QStringLiteral("loginwindow")),
              (Tag{WorkCategory::other, QStringLiteral("无"), FrameState::systemIdle, QString(), true}));
    EXPECT_EQ(WorkCategoryClassifier::sceneTag(QStringLiteral("Dock")),
              (Tag{WorkCategory::other, QStringLiteral("无"), FrameState::transition, QString(), true}));
    EXPECT_EQ(WorkCategoryClassifier::sceneTag(QStringLiteral("Vesk")),
              (Tag{WorkCategory::other, QStringLiteral("系统操作"), FrameState::transition, QString(), true}));
    EXPECT_EQ(WorkCategoryClassifier::sceneTag(QStringLiteral("System Settings")).defaultTopic, QStringLiteral("系统操作"));
    EXPECT_EQ(WorkCategoryClassifier::sceneTag(QStringLiteral("Terminal")),
              (Tag{WorkCategory::deepWork, QStringLiteral("技术开发"), FrameState::activeWork,
                   QStringLiteral("这是编码/开发工具，请关注项目名称、代码文件和正在修改的功能"), false}));
    EXPECT_EQ(WorkCategoryClassifier::sceneTag(QStringLiteral("Keynote")).defaultTopic, QStringLiteral("项目管理"));
    EXPECT_EQ(WorkCategoryClassifier::sceneTag(QStringLiteral("Zoom")),
              (Tag{WorkCategory::communication, QStringLiteral("沟通协作"), FrameState::communication,
                   QStringLiteral("这是视频会议工具，请关注会议标题、参会人名字和讨论内容"), false}));
    EXPECT_EQ(WorkCategoryClassifier::sceneTag(QStringLiteral("Safari")),
              (Tag{WorkCategory::information, QStringLiteral("其他"), FrameState::browsing,
                   QStringLiteral("这是浏览器，请根据网页内容判断信息领域（技术文档→技术开发，新闻→学习研究等）"), false}));
    EXPECT_EQ(WorkCategoryClassifier::sceneTag(QStringLiteral("Finder")).sceneHint,
              QStringLiteral("这是组织管理工具，请关注正在处理的事项或笔记内容"));
    // Readers are counted as information but get no tag of their own.
    EXPECT_EQ(WorkCategoryClassifier::sceneTag(QStringLiteral("Preview")), fallback);
    EXPECT_EQ(WorkCategoryClassifier::sceneTag(QString()), fallback);
}

TEST(WorkCategoryClassifierTest, SharedSets)
{
    EXPECT_EQ(WorkCategoryClassifier::systemIdleApps().size(), 5);
    EXPECT_TRUE(WorkCategoryClassifier::systemIdleApps().contains(QStringLiteral("LockScreen")));
    EXPECT_EQ(WorkCategoryClassifier::transitionApps().size(), 5);
    EXPECT_TRUE(WorkCategoryClassifier::transitionApps().contains(QStringLiteral("Raycast")));
}

TEST(WorkCategoryClassifierTest, FormatSecondsAndRawValues)
{
    const QList<std::pair<qint64, QString>> cases = {{60, QStringLiteral("1分钟")}, {61, QStringLiteral("1分1秒")},
                                                     {59, QStringLiteral("59秒")},  {0, QStringLiteral("0秒")},
                                                     {-5, QStringLiteral("-5秒")},  {125, QStringLiteral("2分5秒")},
                                                     {3600, QStringLiteral("60分钟")}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(WorkMetrics::formatSeconds(seconds), text) << seconds;
    EXPECT_EQ(WorkMetrics::empty().totalFrames, 0);
    EXPECT_TRUE(WorkMetrics::empty().categoryDistribution.isEmpty());
    for (const auto category : allWorkCategories)
        EXPECT_EQ(workCategoryFromRaw(toRaw(category)), category);
}

} // namespace
} // namespace vesk
