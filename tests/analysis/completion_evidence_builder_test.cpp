#include "support/analysis_test_support.h"

#include "core/analysis/completion_evidence_builder.h"

namespace vesk {
namespace {

using test::frameAnalysisAt;

TEST(CompletionEvidenceBuilderTest, FrameItemsThenStepItemsWithFrameFacts)
{
    FrameAnalysis first = frameAnalysisAt(3, 1);
    first.analysis.reasoning.clear();
    first.analysis.actualAppName = QStringLiteral("Keynote");
    first.analysis.confidence = 77;
    FrameAnalysis duplicate = frameAnalysisAt(3, 9);
    duplicate.frameState = FrameState::browsing;

    TaskSegment task;
    task.taskId = QStringLiteral("t1");
    task.steps = {TaskStep{2, QString(), 3, {}, {}}, TaskStep{5, QStringLiteral("无此帧"), 99, {}, {}}};

    const QList<CompletionEvidence> items = CompletionEvidenceBuilder::completionEvidence({first, duplicate}, {task});
    ASSERT_EQ(items.size(), 2 + 2 + 1); // no reasoning in either frame; the step without a frame gives nothing
    EXPECT_EQ(items[0].source, QStringLiteral("currentStep"));
    EXPECT_EQ(items[1].source, QStringLiteral("windowTitle"));
    EXPECT_EQ(items[0].reference, QStringLiteral("frame:3"));
    EXPECT_EQ(items[0].appName, QStringLiteral("Keynote"));
    EXPECT_EQ(items[0].state, QStringLiteral("active_work"));
    EXPECT_EQ(items[0].confidence, 77);

    const CompletionEvidence& step = items.last();
    EXPECT_EQ(step.source, QStringLiteral("step"));
    EXPECT_EQ(step.reference, QStringLiteral("step:t1:2"));
    EXPECT_EQ(step.text, QString()); // an empty description still counts
    EXPECT_EQ(step.at, first.timestamp); // the first frame with the index wins
}

TEST(CompletionEvidenceBuilderTest, KeepsTheLastFourHundredSoStepsSurvive)
{
    QList<FrameAnalysis> frames;
    for (int i = 0; i < 300; ++i) {
        FrameAnalysis frame = frameAnalysisAt(i, i);
        frame.analysis.reasoning = QStringLiteral("理由");
        frames << frame;
    }
    TaskSegment task;
    task.taskId = QStringLiteral("t");
    for (int i = 0; i < 20; ++i)
        task.steps << TaskStep{i, QStringLiteral("步骤"), i, {}, {}};
    const QList<CompletionEvidence> items = CompletionEvidenceBuilder::completionEvidence(frames, {task});
    ASSERT_EQ(items.size(), 400);
    EXPECT_EQ(items[379].source, QStringLiteral("windowTitle"));
    EXPECT_EQ(items[380].source, QStringLiteral("step"));
    EXPECT_EQ(items.first().reference, QStringLiteral("frame:173")); // 900 frame items, the last 380 kept
}

} // namespace
} // namespace vesk
