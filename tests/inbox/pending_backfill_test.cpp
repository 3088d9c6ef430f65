#include "core/inbox/pending_backfill.h"

#include "inbox/inbox_fixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::inboxItem;
using test::u;
using B = PendingBackfill;
using Item = PendingActionsSnapshotItem;

B::Entry entry(const Item& item)
{
    return {item.id, item.title, item.identityFields()};
}

TEST(PendingBackfillTest, CandidatePairs)
{
    const auto ids = [](const QList<std::pair<TaskIdentityFields, TaskIdentityFields>>& pairs) {
        QStringList out;
        for (const auto& [a, b] : pairs)
            out.append(a.id + b.id);
        return out;
    };
    EXPECT_TRUE(B::candidatePairs({}).isEmpty());
    EXPECT_TRUE(B::candidatePairs({entry(inboxItem("a", "t"))}).isEmpty());
    const QList<B::Entry> three = {entry(inboxItem("a", "t")), entry(inboxItem("b", "t")), entry(inboxItem("c", "t"))};
    EXPECT_EQ(ids(B::candidatePairs(three)), (QStringList{u("ab"), u("ac"), u("bc")}));

    QList<B::Entry> flagged = three;
    flagged.insert(1, entry(inboxItem("x", "t")));
    flagged[1].identity.explicitNewInstance = true;
    EXPECT_EQ(ids(B::candidatePairs(flagged)), (QStringList{u("ab"), u("ac"), u("bc")}));
}

TEST(PendingBackfillTest, PairDecisions)
{
    const auto edited = [](const char* id, const char* title, std::optional<QString> detail = std::nullopt,
                           const char* actionType = "action") {
        Item item = inboxItem(id, title);
        item.detail = std::move(detail);
        item.actionType = u(actionType);
        return item.applying(item.content(), true);
    };
    struct Case {
        const char* name;
        Item primary;
        Item absorbed;
        B::PairOutcome expected;
    };
    Item detailed = inboxItem("b", "整理 周报！");
    detailed.detail = u("补充说明");
    IncrementalSuggestionMerge::Content merged = inboxItem("a", "整理周报").content();
    merged.detail = u("补充说明");
    Item otherProject = inboxItem("b", "整理周报");
    otherProject.projectID = u("P2");
    Item project = inboxItem("a", "整理周报");
    project.projectID = u("P1");

    const Case cases[] = {
        {"titles that need a semantic judgement", inboxItem("a", "整理周报"), inboxItem("b", "写周报"), B::Unrelated{}},
        {"a hard conflict", project, otherProject, B::Unrelated{}},
        {"same, nobody edited: merged by the policy", inboxItem("a", "整理周报"), detailed, B::Merge{u("a"), u("b"), merged}},
        {"both edited, titles differ only in case and punctuation", edited("a", "Weekly report"), edited("b", "weekly-report!"),
         B::Merge{u("a"), u("b"), edited("a", "Weekly report").content()}},
        {"both edited, a text on one side only", edited("a", "整理周报", u("说明")), edited("b", "整理周报"),
         B::Merge{u("a"), u("b"), edited("a", "整理周报", u("说明")).content()}},
        {"both edited, details disagree", edited("a", "整理周报", u("给财务")), edited("b", "整理周报", u("给老板")),
         B::Keep{u("字段冲突（detail），不自动合并")}},
        {"both edited, details and kinds disagree", edited("a", "整理周报", u("给财务"), "communication"),
         edited("b", "整理周报", u("给老板")), B::Keep{u("字段冲突（detail、actionType），不自动合并")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(B::decide(c.primary.identityFields(), c.primary.content(), c.absorbed.identityFields(), c.absorbed.content()),
                  c.expected)
            << c.name;
    }
}

TEST(PendingBackfillTest, SnapshotDecisionRestoreAndReport)
{
    using S = B::SnapshotDecision;
    const QString v = u("suggestion-dedup-staleness-v1");
    EXPECT_EQ(B::snapshotDecision(v, {v}, {v}), S::takeSnapshot);
    EXPECT_EQ(B::snapshotDecision(v, {}, {}), S::takeSnapshot);
    EXPECT_EQ(B::snapshotDecision(v, {v}, {}), S::alreadyDone);
    EXPECT_EQ(B::snapshotDecision(v, {v.toUpper()}, {}), S::takeSnapshot);

    const PendingActionsSnapshot snapshot{test::inboxT0, {inboxItem("b", "t"), inboxItem("a", "t")}};
    EXPECT_EQ(B::restore(snapshot), snapshot.actions);

    const PendingBackfillReport report;
    EXPECT_TRUE(report.merges.isEmpty());
    EXPECT_TRUE(report.held.isEmpty());
    EXPECT_EQ(report.scanned, 0);
    EXPECT_EQ(report.failureReason, std::nullopt);
}

} // namespace
} // namespace vesk
