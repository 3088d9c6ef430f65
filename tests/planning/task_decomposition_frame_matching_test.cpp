#include "core/planning/task_decomposition_frame_matching.h"

#include <gtest/gtest.h>

namespace vesk {
namespace task_decomposition_frame_matching_test {

namespace R = TaskDecompositionContextResolver;

FrameAnalysis frame(qint64 index, const QString& task = QString(), const QStringList& suggestions = {})
{
    FrameAnalysis f;
    f.frameIndex = index;
    f.analysis.taskName = task;
    if (!suggestions.isEmpty()) {
        AgentInsight insight;
        insight.suggestions = suggestions;
        f.analysis.agentInsight = insight;
    }
    return f;
}

QList<qint64> indexes(const QList<FrameAnalysis>& frames)
{
    QList<qint64> out;
    for (const FrameAnalysis& f : frames)
        out << f.frameIndex;
    return out;
}

TEST(TaskDecompositionFrameMatching, TextRules)
{
    EXPECT_EQ(R::normalized("Q3 报价单（终稿）"), "q3报价单终稿");
    EXPECT_EQ(R::normalized("A+B = C"), "a+b=c");  // symbols stay
    EXPECT_TRUE(R::matches("", ""));
    EXPECT_FALSE(R::matches("", "周报"));
    EXPECT_TRUE(R::matches("整理本周周报", "周报"));

    const std::vector<std::pair<const char*, QStringList>> people{
        {"与王小二确认排期", {"王小二", "小二"}},
        {"跟进张三确认预算", {"张三"}},
        {"@张三 请看", {"张三"}},
        {"@张三看一下文档", {"张三看一"}},
        {"写周报", {}},
        {"与王小二确认，@李四", {"王小二", "小二", "李四"}},
    };
    for (const auto& [title, expected] : people)
        EXPECT_EQ(R::personTerms(QString::fromUtf8(title)), expected) << title;

    const std::vector<std::pair<QString, QString>> titles{
        {"周报 · 钉钉文档 - Google Chrome", "周报"},
        {"设计稿 - Google Chrome", "设计稿"},
        {" 报告\r\n第二行", " 报告第二行"},
        {QStringLiteral("A") + QChar(0x200B) + "B", "AB"},
        {QStringLiteral("☺") + QChar(0xFE0F) + "x", "x"},  // the variation selector takes its character with it
    };
    for (const auto& [title, expected] : titles)
        EXPECT_EQ(R::cleanWindowTitle(title), expected) << title.toStdString();
}

TEST(TaskDecompositionFrameMatching, Queries)
{
    TimelineItem item;
    item.title = QStringLiteral("Q3 报价单");
    item.detail = QStringLiteral("q3报价单");
    EXPECT_EQ(R::fallbackSearchQueries(item, std::nullopt), (QStringList{"Q3 报价单"}));

    item.title = QStringLiteral("与王小二确认周报");
    item.detail = QStringLiteral(" 细节 ");
    item.recipientName = QStringLiteral("王小二");
    EXPECT_EQ(R::fallbackSearchQueries(item, QStringLiteral(" 季度汇报 ")),
              (QStringList{"季度汇报", "王小二", "与王小二确认周报", "小二", "细节"}));

    TimelineItem shortTitle;
    shortTitle.title = QStringLiteral("周报");
    EXPECT_EQ(R::fallbackSearchQueries(shortTitle, std::nullopt), (QStringList{"周报"}));

    FrameAnalysis f = frame(1, QStringLiteral("PR"));
    f.windowTitle = QStringLiteral("PPT - Google Chrome");
    f.analysis.currentStep = QString(150, QLatin1Char('s'));
    AgentInsight insight;
    insight.goal = QStringLiteral("ppt");  // same normalised text as the window title
    insight.evidenceRefs = {QStringLiteral("证据一号"), QStringLiteral("证据二号")};
    f.agentInsight = insight;
    const QStringList queries = R::searchQueries(QStringLiteral("周报"), std::nullopt, {f});
    EXPECT_EQ(queries, (QStringList{"PPT", QString(100, QLatin1Char('s')), "证据一号", "证据二号"}));

    QList<FrameAnalysis> many;
    for (int i = 0; i < 20; ++i)
        many.append(frame(i, QStringLiteral("任务%1号").arg(i)));
    const QStringList capped = R::searchQueries(QStringLiteral("季度汇报"), std::nullopt, many);
    ASSERT_EQ(capped.size(), 12);
    EXPECT_EQ(capped.first(), "季度汇报");
    EXPECT_EQ(capped.last(), "任务10号");
}

TEST(TaskDecompositionFrameMatching, MatchingFrames)
{
    SessionAnalysis a;
    a.frameAnalyses = {frame(5, "写代码", {"整理本周周报"}), frame(2, "写代码", {""}), frame(3, "季度汇报"), frame(5, "写代码", {"周报"})};
    EXPECT_EQ(indexes(R::matchingFrames(a, QStringLiteral("周报"), std::nullopt)), (QList<qint64>{5}));
    EXPECT_EQ(indexes(R::matchingFrames(a, QStringLiteral("周报"), QStringLiteral("季度 汇报"))), (QList<qint64>{3, 5}));
    EXPECT_TRUE(R::matchingFrames(a, QStringLiteral("别的"), std::nullopt).isEmpty());

    // Nothing by title or task name: the segments named like the source task give their frames.
    SessionAnalysis bySegment;
    bySegment.frameAnalyses = {frame(1, "a"), frame(2, "b"), frame(3, "c"), frame(4, "d")};
    TaskSegment segment;
    segment.taskName = QStringLiteral("做预算");
    segment.startFrameIndex = 2;
    segment.endFrameIndex = 3;
    bySegment.tasks = {segment};
    EXPECT_EQ(indexes(R::matchingFrames(bySegment, QStringLiteral("周报"), QStringLiteral("做预算"))), (QList<qint64>{2, 3}));
}

TEST(TaskDecompositionFrameMatching, RelevanceScore)
{
    FrameAnalysis f = frame(1, QStringLiteral("整理报价单"));
    f.windowTitle = QStringLiteral("报价单.xlsx - Excel");
    EXPECT_EQ(R::relevanceScore(f, {QStringLiteral("报价单")}), 28);
    EXPECT_EQ(R::relevanceScore(f, {QStringLiteral("单")}), 0);
    EXPECT_EQ(R::relevanceScore(f, {}), 0);

    f.analysis.topic = QStringLiteral("报价单");
    f.analysis.currentStep = QStringLiteral("核对报价单");
    AgentInsight insight;
    insight.goal = QStringLiteral("报价单");
    insight.intent = QStringLiteral("报价单");
    insight.evidenceRefs = {QStringLiteral("报价单 v1"), QStringLiteral("报价单 v2")};
    f.analysis.agentInsight = insight;
    EXPECT_EQ(R::relevanceScore(f, {QStringLiteral("别的"), QStringLiteral("报价单")}), 58);
}

} // namespace task_decomposition_frame_matching_test
} // namespace vesk
