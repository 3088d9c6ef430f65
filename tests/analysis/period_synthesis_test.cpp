#include "support/analysis_test_support.h"

#include "core/analysis/period_synthesis.h"

namespace vesk {
namespace {

PendingActionGenerator::StreamSegmentInput segment(const QString& label, bool withTask)
{
    PendingActionGenerator::StreamSegmentInput input;
    input.label = label;
    input.frameAnalyses = {test::frameAnalysisAt(0, 1)};
    if (withTask) {
        TaskSegment task;
        task.taskId = label;
        task.taskName = QStringLiteral("写文档");
        task.description = QStringLiteral("编辑文档");
        input.tasks = {task};
    }
    return input;
}

TEST(PeriodSynthesisTest, PromptJoinsSegmentsUnderOnePeriodHeader)
{
    EXPECT_EQ(PeriodSynthesis::promptText({segment(QStringLiteral("a"), false)}), QString());

    const QString one = PeriodSynthesis::promptText({segment(QStringLiteral("09:00-09:30"), true)});
    EXPECT_TRUE(one.startsWith(QStringLiteral("【时段 09:00-09:30】\n本次录制共 ")));
    EXPECT_FALSE(one.contains(QStringLiteral("———")));

    const QString three = PeriodSynthesis::promptText(
        {segment(QStringLiteral("a"), true), segment(QStringLiteral("b"), false), segment(QStringLiteral("c"), true)});
    EXPECT_TRUE(three.startsWith(QStringLiteral("以下是同一个连续工作时段内的 3 段录制（按时间顺序）")));
    EXPECT_EQ(three.count(QStringLiteral("\n\n———（同一时段的下一段录制）———\n\n")), 1); // the empty one adds none
    EXPECT_FALSE(three.contains(QStringLiteral("【时段 b】")));
}

TEST(PeriodSynthesisTest, WithoutSummariesOrClientTheHeuristicAnswers)
{
    PeriodSynthesis::Input input;
    input.segments = {segment(QStringLiteral("a"), true)};
    const PendingActionGenerator::SynthesisResult result = test::runTask(PeriodSynthesis::run(std::move(input)));
    EXPECT_FALSE(result.synthesisSucceeded);
    EXPECT_FALSE(result.narrative);
}

} // namespace
} // namespace vesk
