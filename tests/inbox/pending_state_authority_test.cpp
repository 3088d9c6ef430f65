#include "core/inbox/pending_state_authority.h"

#include "inbox/inbox_fixtures.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::u;
using PSA = PendingStateAuthority;
using PState = PSA::State;
using K = PSA::DecisionKind;

using test::inboxT0;

// "old" and "older" were absorbed into "primary".
QString primaryOf(const QString& id)
{
    return id == u("old") || id == u("older") ? u("primary") : id;
}

TEST(PendingStateAuthorityTest, StatePrecedence)
{
    const PSA::Facts facts({u("old")}, {u("archived")},
                           {{u("older"), K::skipped, inboxT0},                 // applies to the primary
                            {u("d1"), K::accepted, inboxT0},                   // accepted, later draftOnly: stays
                            {u("d1"), K::draftOnly, inboxT0.addDays(1)},
                            {u("d2"), K::skipped, inboxT0.addSecs(10)},        // later time wins
                            {u("d2"), K::accepted, inboxT0},
                            {u("d3"), K::accepted, inboxT0},                   // equal time: later in list wins
                            {u("d3"), K::skipped, inboxT0},
                            {u("d4"), K::completed, inboxT0},
                            {u("d5"), K::draftOnly, inboxT0}},
                           &primaryOf);
    struct Case {
        const char* id;
        std::optional<PState> recorded;
        PState expected;
    };
    const Case cases[] = {
        {"older", std::nullopt, PState::adopted},   // placed through its primary, though a skip was recorded
        {"primary", PState::skipped, PState::adopted},
        {"archived", std::nullopt, PState::adopted},
        {"d1", std::nullopt, PState::adopted},
        {"d2", PState::adopted, PState::skipped},
        {"d3", PState::adopted, PState::skipped},
        {"d4", std::nullopt, PState::adopted},
        {"d5", PState::adopted, PState::adopted},        // draftOnly never counts: the recorded state decides
        {"d5", std::nullopt, PState::pending},
        {"free", PState::skipped, PState::skipped},
        {"free", std::nullopt, PState::pending},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PSA::state(u(c.id), c.recorded, facts), c.expected) << c.id;
    EXPECT_FALSE(facts.latestDecision.contains(u("d5")));

    EXPECT_EQ(pendingStateFromRecordedStatus(u("done")), PState::adopted);
    EXPECT_EQ(pendingStateFromRecordedStatus(u("pending")), std::nullopt);
    EXPECT_EQ(pendingStateFromRecordedStatus(u("archived")), std::nullopt);
    EXPECT_EQ(pendingStateFromRaw(u("done")), std::nullopt);
    EXPECT_EQ(pendingStateFromRaw(u("adopted")), PState::adopted);
    EXPECT_EQ(recordedStatus(PState::adopted), u("done"));
}

TEST(PendingStateAuthorityTest, ListsRebuildAndWriteBack)
{
    const PSA::Facts facts({u("placed")}, {}, {{u("d"), K::skipped, inboxT0}, {u("draft"), K::draftOnly, inboxT0}}, &primaryOf);
    EXPECT_EQ(PSA::pendingIDs({u("a"), u("placed"), u("d"), u("draft"), u("a")}, facts),
              (QStringList{u("a"), u("draft"), u("a")}));

    const auto states = PSA::states({{u("x"), PState::skipped}, {u("x"), std::nullopt}}, PSA::Facts({}, {}, {}, &primaryOf));
    EXPECT_EQ(states.size(), 1);
    EXPECT_EQ(states.value(u("x")), PState::skipped);

    using P = std::pair<QString, int>;
    const auto key = [](const P& p) { return p.first; };
    EXPECT_EQ(PSA::rebuildPending(QList<P>{{u("a"), 1}, {u("a"), 2}, {u("placed"), 3}, {u("d"), 4}, {u("b"), 5}}, key, facts),
              (QList<P>{{u("a"), 1}, {u("b"), 5}}));

    const auto merged = PSA::writeBack(QList<P>{{u("a"), 1}, {u("b"), 2}}, key, QList<P>{{u("b"), 20}, {u("b"), 30}, {u("c"), 40}},
                                       [](const P& own, const P& inbox) { return P{own.first, inbox.second}; });
    EXPECT_EQ(merged, (QList<P>{{u("a"), 1}, {u("b"), 20}}));
}

TEST(PendingStateAuthorityTest, LedgerBackedFacts)
{
    test::TempDir tmp;
    auto ledger = std::make_shared<TaskMergeLedger>(tmp.filePath(u("ledger.json")));
    ledger->record(u("absorbed"), u("primary"), u("adopt"), std::nullopt, std::nullopt, inboxT0);
    const PSA::Facts facts({u("primary")}, {}, {{u("absorbed2"), K::accepted, inboxT0}}, ledger);
    EXPECT_EQ(PSA::state(u("absorbed"), std::nullopt, facts), PState::adopted);
    EXPECT_EQ(facts.canonical(QString()), QString());
    ledger->record(u("absorbed2"), u("p2"), u("adopt"), std::nullopt, std::nullopt, inboxT0);
    // Facts reduce decisions when built; later ledger changes affect only later resolutions.
    EXPECT_TRUE(facts.latestDecision.contains(u("absorbed2")));
}

} // namespace
} // namespace vesk
