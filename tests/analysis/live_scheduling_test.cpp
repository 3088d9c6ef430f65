#include "support/analysis_test_support.h"

#include "core/analysis/analysis_routing_policy.h"
#include "core/analysis/live_batch_policy.h"
#include "core/analysis/live_frame_progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk {
namespace {

using test::kAnalysisEpoch;
using test::secondsAfterEpoch;

TEST(LiveBatchPolicyTest, ShouldFlushOnSizeAgeOrStop)
{
    struct Case { int count; double elapsed; bool stopped; bool expected; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0, 100, true, false}, // an empty batch never goes out
        {1, 5.0, false, true}, // the wait limit is inclusive
        {9, 4.99, false, false},
        {10, 0, false, true},
        {1, 0, true, true},
        {3, nan, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LiveBatchPolicy::shouldFlush(c.count, c.elapsed, c.stopped), c.expected)
            << c.count << " " << c.elapsed << " " << c.stopped;
}

TEST(LiveBatchPolicyTest, CrossesWindowCountsWholeWindowsFromTheStart)
{
    struct Case { double first; double next; double window; bool expected; };
    const Case cases[] = {
        {59, 61, 60, true},
        {59.9, 60.0, 60, true},
        {61, 119.9, 60, false},
        {-10, 30, 60, false}, // before the start counts as window 0
        {130, 70, 60, false}, // out of order never crosses
        {10, 500, 0, false},
        {10, 500, -60, false},
        {10, 500, std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LiveBatchPolicy::crossesWindow(secondsAfterEpoch(c.first), secondsAfterEpoch(c.next), kAnalysisEpoch, c.window), c.expected)
            << c.first << " -> " << c.next << " / " << c.window;
}

TEST(LiveFrameProgressTest, PrefixJumpsOverOutOfOrderResults)
{
    LiveFrameProgress progress;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(progress.enqueue(secondsAfterEpoch(i)), i);
    std::vector<int> prefixes;
    for (int position : {2, 0, 3, 1}) {
        progress.resolve(position);
        prefixes.push_back(progress.resolvedPrefixCount());
    }
    EXPECT_EQ(prefixes, (std::vector<int>{0, 1, 1, 4}));

    // Already counted, twice, or never registered: no change.
    progress.resolve(1);
    progress.resolve(4);
    progress.resolve(-1);
    EXPECT_EQ(progress.resolvedPrefixCount(), 4);
    EXPECT_TRUE(progress.isReady(4));
    EXPECT_FALSE(progress.isReady(5));
}

TEST(LiveFrameProgressTest, TargetCountWalksRegistrationOrder)
{
    LiveFrameProgress fresh;
    EXPECT_EQ(fresh.targetCount(secondsAfterEpoch(1000)), 0);
    EXPECT_TRUE(fresh.isReady(0));

    LiveFrameProgress ordered;
    ordered.enqueue(secondsAfterEpoch(0));
    ordered.enqueue(secondsAfterEpoch(10));
    ordered.enqueue(secondsAfterEpoch(20));
    EXPECT_EQ(ordered.targetCount(secondsAfterEpoch(10)), 1); // an entry equal to the end is not counted
    EXPECT_EQ(ordered.targetCount(secondsAfterEpoch(21)), 3);

    LiveFrameProgress outOfOrder;
    outOfOrder.enqueue(secondsAfterEpoch(20));
    outOfOrder.enqueue(secondsAfterEpoch(0));
    EXPECT_EQ(outOfOrder.targetCount(secondsAfterEpoch(10)), 0); // stops at the first later entry
}

TEST(AnalysisRoutingPolicyTest, LiveGoesFirstAndStoredWorkWaits)
{
    const AnalysisRoutingPolicy policy;
    EXPECT_EQ(policy.route(false, AnalysisWorkOrigin::liveRecording), AnalysisRoute::analyzeNow);
    EXPECT_EQ(policy.route(true, AnalysisWorkOrigin::liveRecording), AnalysisRoute::deferredLive);
    for (bool busy : {false, true}) {
        EXPECT_EQ(policy.route(busy, AnalysisWorkOrigin::stoppedSession), AnalysisRoute::batchPool);
        EXPECT_EQ(policy.route(busy, AnalysisWorkOrigin::unfinishedAtLaunch), AnalysisRoute::batchPool);
    }
    EXPECT_TRUE(policy.batchWorkMayRun(false, false));
    EXPECT_FALSE(policy.batchWorkMayRun(true, false));
    EXPECT_FALSE(policy.batchWorkMayRun(false, true));
    EXPECT_FALSE(policy.batchWorkMayRun(true, true));
}

} // namespace
} // namespace vesk
