#include "core/inbox/inbox_suggestion_merge.h"

#include "inbox/inbox_fixtures.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::u;
using M = InboxSuggestionMerge;

TEST(InboxSuggestionMergeTest, NewestPendingUnabsorbedOfEachTitle)
{
    test::TempDir dir;
    TaskMergeLedger ledger(dir.filePath(u("ledger.json")));
    ledger.record(u("absorbed"), u("primary"), u("backfill:S"), std::nullopt, std::nullopt, test::inboxT0);

    const QList<M::CarriedOver> input = {
        {u("done"), u("发周报"), false},
        {u("absorbed"), u("发 周报"), true}, // dropped before it can claim the key
        {u("n1"), u("发周报！"), true},
        {u("n2"), u("Reply Bob"), true},
        {u("old"), u("发周报"), true}, // an older restatement
        {u("p1"), u("！！"), true},
        {u("p2"), u("？"), true}, // the same empty key
        {u(""), u("无编号"), true},
    };
    EXPECT_EQ(M::rebuild(input, &ledger), (QStringList{u("n1"), u("n2"), u("p1"), u("")}));
    // Without a ledger the absorbed one is the newest of its title.
    EXPECT_EQ(M::rebuild(input, nullptr), (QStringList{u("absorbed"), u("n2"), u("p1"), u("")}));
    EXPECT_TRUE(M::rebuild({{u("a"), u("t"), false}}, &ledger).isEmpty());
    EXPECT_TRUE(M::rebuild({}, &ledger).isEmpty());
}

} // namespace
} // namespace vesk
