#include "core/inbox/suggestion_backfill_planner.h"

#include "core/base/json.h"
#include "inbox/inbox_fixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::u;
using Planner = SuggestionBackfillPlanner;
using Trigger = Planner::Trigger;

const QString salt = u("suggestion-dedup-staleness-v1");

TEST(SuggestionBackfillPlannerTest, Fingerprint)
{
    EXPECT_EQ(Planner::fingerprint({}, {}), QString());
    EXPECT_EQ(Planner::fingerprint({salt}, {}), salt + QChar(3));
    EXPECT_EQ(Planner::fingerprint({u("a"), u("b")}, {{u("1"), u("X")}}), u("a") + QChar(3) + u("b") + QChar(3) + u("1") + QChar(1) + u("x"));

    const QString one = Planner::fingerprint({salt}, {{u("b"), u("发周报")}, {u("a"), u("Reply Bob")}});
    EXPECT_EQ(one, salt + QChar(3) + u("a") + QChar(1) + u("replybob") + QChar(2) + u("b") + QChar(1) + u("发周报"));
    // Order of entries, case and punctuation of titles do not matter; identifiers do.
    EXPECT_EQ(Planner::fingerprint({salt}, {{u("a"), u("reply bob!")}, {u("b"), u("发 周报。")}}), one);
    EXPECT_NE(Planner::fingerprint({salt}, {{u("A"), u("reply bob")}, {u("b"), u("发周报")}}), one);
}

TEST(SuggestionBackfillPlannerTest, RunDecisionTable)
{
    const Planner planner{{1800, 600}};
    const QDateTime now = test::inboxT0;
    const QString fp = u("fp");
    using Due = std::optional<QDateTime>;
    struct Case {
        const char* name;
        Planner::State state;
        bool launch, afterMerge, manual;
        Due launchRetry, afterMergeRetry; // when a refused run becomes due
    };
    const Case cases[] = {
        {"empty state", {}, true, true, true, {}, {}},
        {"matching fingerprint blocks whatever the time", {fp, now.addSecs(-100000)}, false, false, true, {}, {}},
        {"matching fingerprint, recent attempt: nothing to retry", {fp, now.addSecs(-5)}, false, false, true, {}, {}},
        {"other fingerprint, no attempt", {u("old"), std::nullopt}, true, true, true, {}, {}},
        {"1799 s ago", {std::nullopt, now.addSecs(-1799)}, false, true, true, now.addSecs(1), {}},
        {"exactly 1800 s ago", {std::nullopt, now.addSecs(-1800)}, true, true, true, {}, {}},
        {"599 s ago", {u("old"), now.addSecs(-599)}, false, false, true, now.addSecs(1201), now.addSecs(1)},
        {"attempt in the future", {std::nullopt, now.addSecs(30)}, true, true, true, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(planner.shouldRun(Trigger::launch, fp, c.state, now), c.launch) << c.name;
        EXPECT_EQ(planner.shouldRun(Trigger::afterMerge, fp, c.state, now), c.afterMerge) << c.name;
        EXPECT_EQ(planner.shouldRun(Trigger::manual, fp, c.state, now), c.manual) << c.name;
        EXPECT_EQ(planner.retryAt(Trigger::launch, fp, c.state, now), c.launchRetry) << c.name;
        EXPECT_EQ(planner.retryAt(Trigger::afterMerge, fp, c.state, now), c.afterMergeRetry) << c.name;
        EXPECT_EQ(planner.retryAt(Trigger::manual, fp, c.state, now), Due()) << c.name;
    }
}

TEST(SuggestionBackfillPlannerTest, RecordedStateAndJson)
{
    const Planner planner{{1800, 600}};
    const QDateTime now = test::inboxT0;
    const Planner::State before{u("old"), now.addSecs(-5)};
    EXPECT_EQ(planner.recorded(before, u("new"), false, now), (Planner::State{u("old"), now}));
    EXPECT_EQ(planner.recorded({}, u("new"), false, now), (Planner::State{std::nullopt, now}));
    EXPECT_EQ(planner.recorded(before, u("new"), true, now), (Planner::State{u("new"), now}));

    EXPECT_TRUE(Planner::State{}.toJson(DateEncoding::iso8601).isEmpty());
    EXPECT_EQ(Planner::State::fromJson({}, DateEncoding::iso8601), Planner::State{});
    const Planner::State state{salt + QChar(3) + u("a") + QChar(1) + u("x"), now};
    EXPECT_EQ(Planner::State::fromJson(state.toJson(DateEncoding::iso8601), DateEncoding::iso8601), state);
    EXPECT_THROW(Planner::State::fromJson({{u("lastAttemptAt"), u("yesterday")}}, DateEncoding::iso8601), DecodeError);
}

} // namespace
} // namespace vesk
