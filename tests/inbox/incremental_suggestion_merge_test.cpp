#include "core/inbox/incremental_suggestion_merge.h"

#include "inbox/inbox_fixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace vesk {
namespace {

using test::body;
using test::u;
using ISM = IncrementalSuggestionMerge;
using S = ActionDedupLedger::Stance;

using test::inboxT0;

TEST(IncrementalSuggestionMergeTest, MergeFieldByField)
{
    ISM::Content old = body("整理周报", "action");
    old.priority = 2;
    old.confidence = 0.7;
    old.detail = u("三个字");
    old.deliverable = u("周报表格");
    old.projectID = u("P1");
    old.relatedApp = u("Excel");
    old.acceptanceCriteria = QStringList{u("a "), u("c")};
    ISM::Content newer = body("整理 周报", "communication");
    newer.priority = 1;
    newer.confidence = 0.4;
    newer.detail = u("四个字的");
    newer.deliverable = u("周报初稿");
    newer.relatedApp = u("Word");
    newer.acceptanceCriteria = QStringList{u(" a"), u("b")};

    const ISM::Content merged = ISM::merge(old, newer);
    EXPECT_EQ(merged.title, u("整理周报"));
    EXPECT_EQ(merged.actionType, u("communication"));
    EXPECT_EQ(merged.priority, 1);
    EXPECT_DOUBLE_EQ(merged.confidence, 0.7);
    EXPECT_EQ(merged.detail, u("四个字的"));     // longer
    EXPECT_EQ(merged.deliverable, u("周报表格")); // equal length: the old one
    EXPECT_EQ(merged.projectID, u("P1"));         // an absent new value keeps the old one
    EXPECT_EQ(merged.relatedApp, u("Word"));
    EXPECT_EQ(merged.acceptanceCriteria, (QStringList{u(" a"), u("b"), u("c")}));
    EXPECT_EQ(merged.confirmationNotes, std::nullopt);

    ISM::Content emoji = body("x");
    emoji.detail = u("👨‍👩‍👧‍👦"); // one character, eleven code units
    ISM::Content plain = body("x");
    plain.detail = u("两字");
    EXPECT_EQ(ISM::merge(emoji, plain).detail, u("两字"));

    ISM::Content nan = body("x");
    nan.confidence = std::numeric_limits<double>::quiet_NaN();
    EXPECT_DOUBLE_EQ(ISM::merge(old, nan).confidence, 0.7); // the old value when either is not a number

    EXPECT_EQ(ISM::unionLists(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(ISM::unionLists(QStringList(), std::nullopt), std::nullopt);
    EXPECT_EQ(ISM::unionLists(QStringList{u(""), u(" ")}, std::nullopt), QStringList{u("")});
    EXPECT_EQ(ISM::unionLists(QStringList{u("A")}, QStringList{u("a")}), (QStringList{u("A"), u("a")})); // case matters

    EXPECT_FALSE(ISM::hasFreshAnalysis(5, 3, 5, 3));
    EXPECT_TRUE(ISM::hasFreshAnalysis(5, 4, 5, 3));
    EXPECT_FALSE(ISM::hasFreshAnalysis(4, 3, 5, 3));
}

TEST(IncrementalSuggestionMergeTest, SelectDecisionsPerCandidate)
{
    ISM::Content pendingBody = body("整理周报");
    pendingBody.detail = u("原说明");
    const QList<ISM::Existing> existing = {
        {u("e1"), u("整理 周报！"), pendingBody, true},
        {u("e2"), u("发送会议纪要"), body("发送会议纪要"), false},
        {u("e3"), u("整理周报"), body("整理周报"), true}, // a later item with the same key is never chosen
    };
    ISM::Content longer = body("整理周报");
    longer.detail = u("补充更多细节");
    ActionDedupLedger ledger({{u("复盘季度预算"), std::nullopt, S::skipped, inboxT0.addDays(-1)}});

    const QList<std::pair<ISM::Candidate, ISM::Content>> candidates = {
        {{u("c0"), u("！！！")}, body("！！！")},               // empty key
        {{u("e2"), u("全新的标题")}, body("全新的标题")},       // id already shown
        {{u("c1"), u("整理周报")}, longer},                      // merges into e1
        {{u("c2"), u("整理周报")}, pendingBody},                 // restates e1 without change
        {{u("c3"), u("发送 会议纪要")}, body("发送会议纪要")},  // matches a done item: dropped
        {{u("c4"), u("复盘季度预算")}, body("复盘季度预算")},   // the ledger still holds it
        {{u("c5"), u("准备下周的演示")}, body("准备下周的演示")},
        {{u("c6"), u("准备 下周的演示")}, body("准备下周的演示")}, // key appended earlier in this pass
    };
    const ISM::Selection selection = ISM::select(candidates, existing, ledger, inboxT0);

    EXPECT_EQ(selection.toAppend, (QList<ISM::Candidate>{{u("c5"), u("准备下周的演示")}}));
    ASSERT_EQ(selection.toUpdate.size(), 1);
    EXPECT_EQ(selection.toUpdate[0].first, u("e1"));
    EXPECT_EQ(selection.toUpdate[0].second.detail, u("补充更多细节"));
    EXPECT_EQ(selection.absorbedInto, (QList<std::pair<QString, QString>>{{u("c1"), u("e1")}, {u("c2"), u("e1")}}));
    EXPECT_EQ(ledger.records().size(), 2);
    EXPECT_EQ(ledger.suppressionStance(u("准备下周的演示"), inboxT0), S::surfaced);
}

TEST(IncrementalSuggestionMergeTest, SelectWithNothingLeavesTheLedgerAlone)
{
    ActionDedupLedger ledger;
    EXPECT_EQ(ISM::select({}, {}, ledger, inboxT0), ISM::Selection{});
    EXPECT_EQ(ISM::select({{{u("c"), u("？？")}, body("？？")}}, {}, ledger, inboxT0), ISM::Selection{});
    EXPECT_TRUE(ledger.records().isEmpty());

    // Two candidates restating one pending item give two updates, each merged from the item as passed in.
    ISM::Content a = body("周报");
    a.acceptanceCriteria = QStringList{u("a")};
    ISM::Content b = body("周报");
    b.acceptanceCriteria = QStringList{u("b")};
    const auto selection = ISM::select({{{u("c1"), u("周报")}, a}, {{u("c2"), u("周报")}, b}},
                                       {{u("e"), u("周报"), body("周报"), true}}, ledger, inboxT0);
    ASSERT_EQ(selection.toUpdate.size(), 2);
    EXPECT_EQ(selection.toUpdate[0].second.acceptanceCriteria, QStringList{u("a")});
    EXPECT_EQ(selection.toUpdate[1].second.acceptanceCriteria, QStringList{u("b")});
}

TEST(IncrementalSuggestionMergeTest, ContentEqualityAndIdentityFacts)
{
    ISM::Content a = body("x");
    a.detail = u("caf\u00e9");
    ISM::Content b = body("x");
    b.detail = u("cafe\u0301");
    EXPECT_EQ(a, b);
    b.acceptanceCriteria = QStringList();
    EXPECT_NE(a, b); // an empty list is not an absent one

    ISM::Content content = body("内容自己的标题");
    content.detail = u("账号：ops_admin 线上");
    content.projectID = u("P1");
    const TaskIdentityFields fields = content.identityFields(u("s1"), u("2024-03-05 发布"));
    EXPECT_EQ(fields.id, u("s1"));
    EXPECT_EQ(fields.title, u("2024-03-05 发布"));
    EXPECT_EQ(fields.accounts, QSet<QString>{u("opsadmin")});
    EXPECT_EQ(fields.environments, QSet<QString>{u("prod")});
    EXPECT_EQ(fields.instanceDates, QSet<QString>{u("20240305")});
    EXPECT_EQ(fields.projectID, u("P1"));
    EXPECT_FALSE(fields.userEdited);
    EXPECT_FALSE(fields.explicitNewInstance);
}

} // namespace
} // namespace vesk
