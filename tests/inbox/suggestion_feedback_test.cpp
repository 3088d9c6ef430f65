#include "core/inbox/suggestion_feedback.h"

#include "inbox/inbox_fixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::u;
using F = SuggestionFeedback;
using FeedbackKind = SuggestionFeedbackRecord::Kind;
using S = ActionDedupLedger::Stance;

const QDateTime nine = test::inboxT0;

SuggestionFeedbackRecord record(const char* id, const char* title, FeedbackKind kind, qint64 minutes = 0)
{
    return {u(id), u(title), kind, nine.addSecs(minutes * 60)};
}

TEST(SuggestionFeedbackTest, LedgerFromDecisions)
{
    const ActionDedupLedger::Policy policy;
    const ActionDedupLedger ledger = F::ledger({record("a", "接受的", FeedbackKind::accepted), record("s", "跳过的", FeedbackKind::skipped),
                                                record("c", "完成的", FeedbackKind::completed), record("d", "草稿的", FeedbackKind::draftOnly),
                                                record("p", "！！ ", FeedbackKind::skipped)},
                                               policy);
    ASSERT_EQ(ledger.records().size(), 4); // the punctuation-only title has no key
    const auto stanceOf = [&ledger](const char* key) {
        for (const auto& r : ledger.records()) {
            if (r.key == u(key))
                return std::optional<S>(r.stance);
        }
        return std::optional<S>();
    };
    EXPECT_EQ(stanceOf("接受的"), S::adopted);
    EXPECT_EQ(stanceOf("跳过的"), S::skipped);
    EXPECT_EQ(stanceOf("完成的"), S::adopted);
    EXPECT_EQ(stanceOf("草稿的"), S::adopted);
    EXPECT_EQ(ledger.records()[0].taskID, u("a"));
    EXPECT_EQ(ledger.policy().maxRecords, policy.maxRecords);

    // Accepted at 09:00 and skipped at 10:00: skipped at 10:00. The other way round: the skip
    // stays, dated 09:00 (a stance is never lowered). Records are replayed oldest first whatever
    // their order.
    ActionDedupLedger raised = F::ledger({record("2", "周报", FeedbackKind::skipped, 60), record("1", "周报", FeedbackKind::accepted)}, policy);
    ASSERT_EQ(raised.records().size(), 1);
    EXPECT_EQ(raised.records()[0].stance, S::skipped);
    EXPECT_EQ(raised.records()[0].at, nine.addSecs(3600));
    ActionDedupLedger kept = F::ledger({record("1", "周报", FeedbackKind::skipped), record("2", "周报", FeedbackKind::accepted, 60)}, policy);
    ASSERT_EQ(kept.records().size(), 1);
    EXPECT_EQ(kept.records()[0].stance, S::skipped);
    EXPECT_EQ(kept.records()[0].at, nine);

    EXPECT_TRUE(F::ledger({}, policy).records().isEmpty());
}

TEST(SuggestionFeedbackTest, TitleLists)
{
    const QList<SuggestionFeedbackRecord> records = {
        record("1", "接受的", FeedbackKind::accepted, 0),  record("2", "跳过一", FeedbackKind::skipped, 1),  record("3", " 跳过一  ", FeedbackKind::skipped, 2),
        record("4", "Skip", FeedbackKind::skipped, 3),    record("5", "skip", FeedbackKind::skipped, 4),   record("6", "   ", FeedbackKind::skipped, 5),
        record("7", "完成的", FeedbackKind::completed, 6), record("8", "草稿的", FeedbackKind::draftOnly, 7), record("9", "跳过 一", FeedbackKind::skipped, 8),
    };
    EXPECT_EQ(F::rejectedTitles(records, 12), (QStringList{u("跳过 一"), u("skip"), u("Skip"), u("跳过一")}));
    EXPECT_EQ(F::acceptedTitles(records, 8), QStringList{u("接受的")});
    EXPECT_EQ(F::rejectedTitles(records, 2), (QStringList{u("跳过 一"), u("skip")}));

    QList<SuggestionFeedbackRecord> many;
    for (int i = 0; i < 20; ++i)
        many.append({u("id"), u("标题%1").arg(i), FeedbackKind::skipped, nine.addSecs(i)});
    const QStringList newest = F::rejectedTitles(many, 12);
    ASSERT_EQ(newest.size(), 12);
    EXPECT_EQ(newest.front(), u("标题19"));
    EXPECT_EQ(newest.back(), u("标题8"));
}

} // namespace
} // namespace vesk
