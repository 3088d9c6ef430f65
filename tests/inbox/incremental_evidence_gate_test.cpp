#include "core/inbox/incremental_evidence_gate.h"

#include "inbox/inbox_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk {
namespace {

using test::u;
using Gate = IncrementalEvidenceGate;
using Candidate = IncrementalSuggestionMerge::Candidate;

QStringList keptIDs(const Gate::Outcome& outcome)
{
    QStringList out;
    for (const auto& c : outcome.kept)
        out.append(c.id);
    return out;
}

// One recording, window after window, over the same first-window map.
TEST(IncrementalEvidenceGateTest, HeldBackUntilALaterWindowConfirms)
{
    struct Step {
        const char* name;
        qint64 window;
        QList<std::pair<Candidate, double>> candidates;
        QStringList kept;
        qint64 gated;
        qint64 direct;
        qint64 mapEntryForKey; // of "回复 张三", -1 while absent
    };
    const Candidate low{u("a"), u("回复张三")};
    const Candidate lowRestated{u("b"), u("回复 张三！")}; // same key
    const Candidate high{u("c"), u("回复张三")};
    const Step steps[] = {
        {"confident ones pass and leave the map alone", 2, {{high, 0.6}}, {u("c")}, 0, 1, -1},
        {"first sight in window 3 is held back", 3, {{low, 0.59}, {lowRestated, 0.2}}, {}, 2, 0, 3},
        {"again in window 3: still held, map unchanged", 3, {{low, 0.5}}, {}, 1, 0, 3},
        {"window 4 confirms, neither count moves", 4, {{lowRestated, 0.5}, {low, 0.1}}, {u("b"), u("a")}, 0, 0, 3},
        {"a window index that went backwards holds it back", 1, {{low, 0.5}}, {}, 1, 0, 3},
        {"a high one whose key is known is direct", 9, {{high, 0.9}}, {u("c")}, 0, 1, 3},
    };
    QHash<QString, qint64> firstWindow;
    for (const auto& step : steps) {
        const Gate::Outcome outcome = Gate::apply(step.candidates, step.window, firstWindow);
        EXPECT_EQ(keptIDs(outcome), step.kept) << step.name;
        EXPECT_EQ(outcome.gatedCount, step.gated) << step.name;
        EXPECT_EQ(outcome.directCount, step.direct) << step.name;
        EXPECT_EQ(firstWindow.value(u("回复张三"), -1), step.mapEntryForKey) << step.name;
        EXPECT_LE(firstWindow.size(), 1) << step.name;
    }
}

TEST(IncrementalEvidenceGateTest, EdgeInputs)
{
    QHash<QString, qint64> firstWindow{{u("x"), 0}};
    EXPECT_EQ(Gate::apply({}, 5, firstWindow), Gate::Outcome{});
    EXPECT_EQ(firstWindow.size(), 1);

    // A confidence that is not a number takes the evidence path; an empty key is a key like any.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const Gate::Outcome outcome = Gate::apply({{{u("n"), u("！！")}, nan}}, 5, firstWindow);
    EXPECT_EQ(outcome.gatedCount, 1);
    EXPECT_EQ(firstWindow.value(QString(), -1), 5);
    EXPECT_EQ(keptIDs(Gate::apply({{{u("n"), u("？")}, 0.1}}, 6, firstWindow)), QStringList{u("n")});
}

} // namespace
} // namespace vesk
