#include "core/base/json.h"
#include "core/segmentation/frame_analysis.h"
#include "core/segmentation/task_segment.h"
#include "core/vision/task_group_summary.h"

#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(SegmentationRecordsTest, FrameStateRawValues)
{
    for (const auto state : allFrameStates)
        EXPECT_EQ(frameStateFromRaw(toRaw(state)), state);
    EXPECT_FALSE(frameStateFromRaw(QStringLiteral("Active_work")));
    EXPECT_TRUE(isActiveState(FrameState::browsing));
    EXPECT_FALSE(isActiveState(FrameState::transition));
}

TEST(SegmentationRecordsTest, TaskSegmentIsStrict)
{
    const TaskSegment segment{QStringLiteral("id"), QStringLiteral("n"), QStringLiteral("d"), 1, 4,
                              {{0, QStringLiteral("x"), 1, QStringLiteral("app"), QStringLiteral("a")}}, 0.5};
    EXPECT_EQ(TaskSegment::fromJson(segment.toJson()), segment);
    QJsonObject noSteps = segment.toJson();
    noSteps.remove(QStringLiteral("steps"));
    EXPECT_THROW(TaskSegment::fromJson(noSteps), DecodeError);
    EXPECT_THROW(TaskSegment::fromJson(test::jsonObject(R"({"taskId":"i","taskName":"n","description":"d","startFrameIndex":0,
        "endFrameIndex":0,"confidence":1,"steps":[{"stepIndex":0,"description":"x","frameIndex":0,"appName":"a"}]})")),
                 DecodeError);
}

TEST(SegmentationRecordsTest, FrameAnalysisRequiresItsFirstSevenKeys)
{
    const char* json = R"({"frameIndex":3,"screenshotPath":"/s.jpg","appName":"Code","windowTitle":"w",
        "analysis":{"currentStep":"s","taskName":"t"},"timestamp":"2024-03-05T08:09:10Z","inputEventCount":2})";
    const auto frame = FrameAnalysis::fromJson(test::jsonObject(json));
    EXPECT_FALSE(frame.frameState);
    EXPECT_EQ(FrameAnalysis::fromJson(frame.toJson()), frame);
    QJsonObject missing = test::jsonObject(json);
    missing.remove(QStringLiteral("inputEventCount"));
    EXPECT_THROW(FrameAnalysis::fromJson(missing), DecodeError);
}

TEST(SegmentationRecordsTest, GroupDecisionNeedsAllFiveKeysWithTypes)
{
    const auto decision = TaskGroupSemanticDecision::fromJson(
        test::jsonObject(R"({"groupId":"g0","taskName":"t","intent":"i","mergeWithNext":true,"confidence":80})"));
    EXPECT_EQ(decision.confidence, 80);
    EXPECT_EQ(TaskGroupSemanticDecision::fromJson(decision.toJson()), decision);
    EXPECT_THROW(TaskGroupSemanticDecision::fromJson(
                     test::jsonObject(R"({"groupId":"g0","taskName":"t","intent":"i","mergeWithNext":true,"confidence":"80"})")),
                 DecodeError);
    EXPECT_THROW(TaskGroupSemanticDecision::fromJson(
                     test::jsonObject(R"({"groupId":"g0","taskName":"t","intent":"i","mergeWithNext":true,"confidence":80.5})")),
                 DecodeError);
    EXPECT_THROW(TaskGroupSemanticDecision::fromJson(test::jsonObject(R"({"groupId":"g0","taskName":"t","intent":"i","confidence":8})")),
                 DecodeError);

    const TaskGroupSummary summary{QStringLiteral("g1"), QStringLiteral("Code"), {QStringLiteral("a")}, {}, {}, {}, {}, 1, 5, 12.5};
    EXPECT_EQ(summary.toJson().size(), 10);
    EXPECT_EQ(TaskGroupSummary::fromJson(summary.toJson()), summary);
}

} // namespace
} // namespace vesk
