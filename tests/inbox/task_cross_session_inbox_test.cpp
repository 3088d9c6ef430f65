#include "core/inbox/task_cross_session_inbox.h"
#include "core/inbox/task_cross_session_merge.h"

#include "inbox/inbox_fixtures.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::inboxItem;
using test::u;
using A = TaskReconciliationAction;
using Item = PendingActionsSnapshotItem;
using K = PendingStateAuthority::DecisionKind;

using test::inboxT0;

TaskReconciliationDecision decision(const char* id, A action, std::optional<QString> group = {}, std::optional<QString> live = {})
{
    TaskReconciliationDecision d;
    d.observationID = u(id);
    d.sourceRef = u("cross-session");
    d.action = action;
    d.groupID = std::move(group);
    d.carriedLiveID = std::move(live);
    return d;
}

TaskReconciliationReceipt receipt(QList<TaskReconciliationDecision> decisions)
{
    TaskReconciliationReceipt r;
    r.receiptKey = u("receipt:1");
    r.sourceKey = u("cross-session");
    r.createdAt = inboxT0;
    r.decisions = std::move(decisions);
    return r;
}

QStringList ids(const QList<Item>& items)
{
    QStringList out;
    for (const auto& item : items)
        out.append(item.id + u("/") + item.status + u("/") + item.groupID.value_or(u("-")));
    return out;
}

// Every row of the decision table, for a fresh item with a new id and for one whose id is already
// listed as a pending item.
TEST(TaskCrossSessionInboxTest, DecisionTable)
{
    struct Case {
        const char* name;
        std::optional<TaskReconciliationDecision> decision;
        bool addedWhenNew;
        const char* groupWhenNew;     // "-" for none
        const char* listedGroupAfter; // the listed pending item's group after the fresh one with its id
    };
    const Case cases[] = {
        {"add", decision("f", A::add, u("G")), true, "G", "G"},
        {"add without group", decision("f", A::add), true, "own", "old"},
        {"related", decision("f", A::related, u("G")), true, "G", "G"},
        {"unsure", decision("f", A::unsure, u("G")), true, "G", "G"},
        {"update", decision("f", A::update, u("G")), false, "", "old"},
        {"none", decision("f", A::none), false, "", "old"},
        {"carried live id", decision("f", A::add, u("G"), u("live")), false, "", "old"},
        {"no decision", std::nullopt, true, "own", "old"},
    };
    for (const auto& c : cases) {
        const auto r = receipt(c.decision ? QList<TaskReconciliationDecision>{*c.decision} : QList<TaskReconciliationDecision>{});
        Item fresh = inboxItem("f", "新建议");
        fresh.groupID = u("own");

        const auto added = TaskCrossSessionInbox::apply({inboxItem("c", "旧建议")}, {fresh}, r, std::nullopt, inboxT0);
        ASSERT_EQ(added.size(), c.addedWhenNew ? 2 : 1) << c.name;
        if (c.addedWhenNew) {
            EXPECT_EQ(added[1].groupID, u(c.groupWhenNew)) << c.name;
        }

        Item listed = inboxItem("f", "旧建议");
        listed.groupID = u("old");
        const auto regrouped = TaskCrossSessionInbox::apply({listed}, {fresh}, r, std::nullopt, inboxT0);
        ASSERT_EQ(regrouped.size(), 1) << c.name;
        EXPECT_EQ(regrouped[0].groupID, u(c.listedGroupAfter)) << c.name;
        EXPECT_EQ(regrouped[0].title, u("旧建议")) << c.name;
    }
}

TEST(TaskCrossSessionInboxTest, PatchesOrderAndDates)
{
    Item target = inboxItem("t", "整理周报");
    target.detail = u("旧");
    Item duplicate = target;
    duplicate.detail = u("第二个同 id 的项");
    const TaskUpdatePatch patch{u("f1"), u("t"), {u("旧"), {}, {}, {}}, {u("新"), {}, {}, inboxT0}, {}, inboxT0};
    const TaskUpdatePatch missing{u("f1"), u("nobody"), {}, {u("x"), {}, {}, inboxT0}, {}, inboxT0};
    auto update = decision("f1", A::update);
    update.contentPatch = patch;
    auto carried = decision("f2", A::none, std::nullopt, u("t"));
    carried.contentPatch = missing;
    Item f3 = inboxItem("f3", "第三");
    f3.createdAt = inboxT0.addDays(-1);
    const auto result = TaskCrossSessionInbox::apply({target, duplicate, inboxItem("x", "x", "done")},
                                                     {inboxItem("f1", "一"), inboxItem("f2", "二"), f3, inboxItem("f4", "四")},
                                                     receipt({update, carried, decision("f3", A::add), decision("f4", A::unsure)}),
                                                     std::nullopt, inboxT0);
    EXPECT_EQ(ids(result), (QStringList{u("t/pending/-"), u("t/pending/-"), u("x/done/-"), u("f3/pending/-"), u("f4/pending/-")}));
    EXPECT_EQ(result[0].detail, u("新"));             // only the first item with the id is patched
    EXPECT_EQ(result[1].detail, u("第二个同 id 的项"));
    EXPECT_EQ(result[3].createdAt, inboxT0.addDays(-1));    // present dates stay
    EXPECT_EQ(result[3].lastActivityAt, inboxT0);
    EXPECT_EQ(result[4].createdAt, inboxT0);

    // A user-edited or moved-on target takes no patch.
    Item edited = target;
    edited.userEdited = true;
    EXPECT_EQ(TaskCrossSessionInbox::apply({edited}, {}, receipt({update}), std::nullopt, inboxT0), QList<Item>{edited});
    Item movedOn = target;
    movedOn.detail = u("用户改过");
    EXPECT_EQ(TaskCrossSessionInbox::apply({movedOn}, {}, receipt({update}), std::nullopt, inboxT0), QList<Item>{movedOn});

    // A fresh item whose id is listed as done stays out and changes nothing, even with a group.
    const auto done = TaskCrossSessionInbox::apply({inboxItem("f", "旧", "done")}, {inboxItem("f", "新")},
                                                   receipt({decision("f", A::related, u("G"))}), std::nullopt, inboxT0);
    EXPECT_EQ(ids(done), QStringList{u("f/done/-")});

    // Two fresh items with one id: the first is added, the second only regroups it.
    Item again = inboxItem("d", "再一次");
    again.groupID = u("H");
    const auto twice = TaskCrossSessionInbox::apply({}, {inboxItem("d", "一次"), again}, std::nullopt, inboxT0);
    EXPECT_EQ(ids(twice), QStringList{u("d/pending/H")});
    EXPECT_EQ(twice[0].title, u("一次"));
}

TEST(TaskCrossSessionInboxTest, FactsRewriteCarriedStatusesAndRefuseHandledIDs)
{
    const auto primaryOf = [](const QString& id) { return id == u("absorbed") ? u("placed") : id; };
    const TaskCrossSessionInbox::Facts facts({u("placed")}, {},
                                             {{u("skip-me"), K::skipped, inboxT0}, {u("draft"), K::draftOnly, inboxT0}, {u("done-fresh"), K::completed, inboxT0}},
                                             primaryOf);
    const QList<Item> carried = {inboxItem("placed", "一"), inboxItem("skip-me", "二", "done"), inboxItem("draft", "三", "done"),
                                 inboxItem("odd", "四", "archived"), inboxItem("plain", "五")};
    const QList<Item> fresh = {inboxItem("absorbed", "六"), inboxItem("done-fresh", "七"), inboxItem("draft-fresh", "八")};
    const auto withReceipt = TaskCrossSessionInbox::apply(carried, fresh, receipt({}), facts, inboxT0);
    EXPECT_EQ(ids(withReceipt), (QStringList{u("placed/done/-"), u("skip-me/skipped/-"), u("draft/done/-"), u("odd/pending/-"),
                                             u("plain/pending/-"), u("draft-fresh/pending/-")}));
    EXPECT_EQ(withReceipt[0].userEdited, false);
    const auto withoutReceipt = TaskCrossSessionInbox::apply(carried, fresh, facts, inboxT0);
    EXPECT_EQ(withoutReceipt, withReceipt);

    // Without facts nothing is rewritten or refused.
    const auto noFacts = TaskCrossSessionInbox::apply(carried, fresh, std::nullopt, inboxT0);
    EXPECT_EQ(noFacts.size(), carried.size() + fresh.size());
    EXPECT_EQ(noFacts[3].status, u("archived"));

    // Empty fresh: the carried list after the status rule only.
    EXPECT_EQ(TaskCrossSessionInbox::apply(carried, {}, facts, inboxT0), withReceipt.mid(0, 5));
}

TEST(TaskCrossSessionInboxTest, NotifyIDs)
{
    const QList<Item> before = {inboxItem("old", "整理周报")};
    const QList<Item> after = {inboxItem("old", "整理周报"), inboxItem("a", "新的一"), inboxItem("r", "新的二"),
                               inboxItem("dup", "整理 周报"), inboxItem("c", "新的三")};
    const auto r = receipt({decision("c", A::add, std::nullopt, u("live")), decision("r", A::related), decision("a", A::add),
                            decision("dup", A::add)});
    EXPECT_EQ(TaskCrossSessionInbox::notifyIDs(before, after, r), (QStringList{u("a"), u("c")}));
    EXPECT_TRUE(TaskCrossSessionInbox::notifyIDs(before, after, receipt({decision("r", A::related)})).isEmpty());
    EXPECT_EQ(TaskFinalInboxApplication::addedIDs(r), (QSet<QString>{u("r"), u("a"), u("dup")}));
}

TEST(TaskCrossSessionMergeTest, ReconcilesFreshItemsThenApplies)
{
    struct Call {
        TaskObservationBatch batch;
        QDateTime now;
        bool narrow;
        bool full;
        QStringList carried;
    };
    QList<Call> calls;
    const TaskCrossSessionMerge::Ingest ingest = [&](TaskObservationBatch batch, TaskCatalogSnapshot, QDateTime now, bool narrow,
                                                     bool full, QStringList carried) -> QCoro::Task<TaskReconciliationReceipt> {
        calls.append({batch, now, narrow, full, carried});
        co_return receipt({decision("A", A::add), decision("B", A::none)});
    };
    Item a = inboxItem("A", "新建议甲");
    a.userEdited = std::nullopt;
    a.createdAt = inboxT0.addSecs(-5);
    a.lastActivityAt = inboxT0.addSecs(-1);
    a.groupID = u("own");
    a.archivedAt = inboxT0;
    Item b = inboxItem("B", "新建议乙");
    b.userEdited = true;
    const TaskObservationSource source{TaskObservationSource::Kind::regenerate, u("S1"), std::nullopt, std::nullopt, std::nullopt};
    const QList<Item> carried = {inboxItem("old", "旧", "weird")};
    const auto facts = TaskCrossSessionInbox::Facts({}, {}, {}, [](const QString& id) { return id; });

    const auto outcome = test::runTask(
        TaskCrossSessionMerge::merge(carried, {a, b}, source, TaskCatalogSnapshot{}, ingest, facts, true, false, inboxT0));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].batch.source, source);
    EXPECT_TRUE(calls[0].batch.carriedObservationIDs.isEmpty());
    EXPECT_TRUE(calls[0].carried.isEmpty());
    EXPECT_EQ(calls[0].now, inboxT0);
    EXPECT_TRUE(calls[0].narrow);
    EXPECT_FALSE(calls[0].full);
    ASSERT_EQ(calls[0].batch.observations.size(), 2);
    const TaskObservation& first = calls[0].batch.observations[0];
    EXPECT_EQ(first.id, u("A"));
    EXPECT_FALSE(first.userEdited);
    EXPECT_EQ(first.actionType, u("action"));
    EXPECT_EQ(first.priority, 2);
    EXPECT_EQ(first.confidence, 0.7);
    EXPECT_EQ(first.createdAt, inboxT0.addSecs(-5));
    EXPECT_EQ(first.account, std::nullopt);
    EXPECT_EQ(first.instanceDate, std::nullopt);
    EXPECT_FALSE(first.explicitNewInstance);
    EXPECT_TRUE(calls[0].batch.observations[1].userEdited);

    EXPECT_EQ(ids(outcome.actions), (QStringList{u("old/pending/-"), u("A/pending/own")}));
    ASSERT_TRUE(outcome.receipt);
    // A is archived, so it is not newly pending; nothing to announce.
    EXPECT_TRUE(outcome.notifyIDs.isEmpty());

    // Nothing fresh: the carried list as it was, even where facts would rewrite it; no reconciler.
    const auto empty = test::runTask(TaskCrossSessionMerge::merge(carried, {}, source, TaskCatalogSnapshot{}, ingest, facts, true, true, inboxT0));
    EXPECT_EQ(empty, (TaskCrossSessionMergeOutcome{carried, std::nullopt, {}}));
    EXPECT_EQ(calls.size(), 1);

    // The notify list is computed against the carried list itself.
    Item c = inboxItem("C", "另一个新建议");
    const auto announced = test::runTask(TaskCrossSessionMerge::merge(
        carried, {c}, source, TaskCatalogSnapshot{},
        [](TaskObservationBatch, TaskCatalogSnapshot, QDateTime, bool, bool, QStringList) -> QCoro::Task<TaskReconciliationReceipt> {
            co_return receipt({decision("C", A::add)});
        },
        facts, false, false, inboxT0));
    EXPECT_EQ(announced.notifyIDs, QStringList{u("C")});
}

} // namespace
} // namespace vesk
