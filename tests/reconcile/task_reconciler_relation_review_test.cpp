#include "core/reconcile/task_reconciler.h"

#include "reconcile/test_doubles.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::t0;
using test::u;
using R = SuspectedRelation::Resolution;

class SuspectedRelationsTest : public ::testing::Test {
protected:
    SuspectedRelation open(const char* candidate, const char* target, QDateTime at)
    {
        return SuspectedRelation(u(candidate), u(target), u("标题"), u("依据不足"), at, u("live:S1:w3"), std::nullopt);
    }

    std::shared_ptr<test::FailingPersistence> store = std::make_shared<test::FailingPersistence>();
    TaskReconciler reconciler{TaskReconciler::Judge{}, store, TaskReconcilerPolicy::application()};
};

TEST_F(SuspectedRelationsTest, ListsByCreationThenID)
{
    const auto a = open("o1", "t1", t0);
    const auto b = open("o2", "t1", t0);
    const auto early = open("o3", "t1", t0.addSecs(-60));
    store->inner.persist({a, b, early});
    reconciler.resolveSuspectedRelation(b.id, R::kept, t0.addSecs(5));

    QStringList expected{early.id};
    expected += a.id < b.id ? QStringList{a.id, b.id} : QStringList{b.id, a.id};
    QStringList all;
    for (const auto& record : reconciler.suspectedRelations(false))
        all.append(record.id);
    EXPECT_EQ(all, expected);
    QStringList openIDs;
    for (const auto& record : reconciler.suspectedRelations(true))
        openIDs.append(record.id);
    expected.removeAll(b.id);
    EXPECT_EQ(openIDs, expected);
    EXPECT_EQ(reconciler.suspectedRelation(a.id), a);
    EXPECT_EQ(reconciler.suspectedRelation(u("suspect:0000000000000000")), std::nullopt);
}

TEST_F(SuspectedRelationsTest, ResolvesAndReopensThroughTheStore)
{
    const auto record = open("o1", "t1", t0);
    store->inner.persist({record});
    const QDateTime t1 = t0.addSecs(60);
    const QDateTime t2 = t0.addSecs(120);

    // Open is not a resolution; unknown ids change nothing; nothing is written for either.
    EXPECT_EQ(reconciler.resolveSuspectedRelation(record.id, R::open, t1), std::nullopt);
    EXPECT_EQ(reconciler.resolveSuspectedRelation(u("suspect:missing"), R::merged, t1), std::nullopt);
    EXPECT_EQ(reconciler.reopenSuspectedRelation(u("suspect:missing"), t1), std::nullopt);
    EXPECT_EQ(reconciler.reopenSuspectedRelation(record.id, t1), record); // already open
    EXPECT_EQ(store->writes, 0);

    const auto merged = reconciler.resolveSuspectedRelation(record.id, R::merged, t1);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->resolution, R::merged);
    EXPECT_EQ(merged->resolvedAt, t1);
    EXPECT_EQ(merged->updatedAt, t1);
    EXPECT_EQ(reconciler.suspectedRelation(record.id), merged);
    EXPECT_EQ(reconciler.resolveSuspectedRelation(record.id, R::merged, t2), merged); // no change, no write
    EXPECT_EQ(store->writes, 1);

    const auto kept = reconciler.resolveSuspectedRelation(record.id, R::kept, t2);
    EXPECT_EQ(kept->resolvedAt, t2);
    const auto reopened = reconciler.reopenSuspectedRelation(record.id, t2.addSecs(1));
    EXPECT_TRUE(reopened->isOpen());
    EXPECT_EQ(reopened->resolvedAt, std::nullopt);
    EXPECT_EQ(reopened->updatedAt, t2.addSecs(1));
    EXPECT_EQ(reconciler.suspectedRelation(record.id), reopened);
    EXPECT_EQ(store->writes, 3);
}

TEST_F(SuspectedRelationsTest, AFailedWriteReachesTheCallerAndChangesNothing)
{
    const auto record = open("o1", "t1", t0);
    store->inner.persist({record});
    store->failWrites = true;
    EXPECT_THROW(reconciler.resolveSuspectedRelation(record.id, R::merged, t0.addSecs(60)), TaskReconciliationPersistenceError);
    EXPECT_EQ(reconciler.suspectedRelation(record.id), record);

    store->failWrites = false;
    reconciler.resolveSuspectedRelation(record.id, R::kept, t0.addSecs(60));
    store->failWrites = true;
    EXPECT_THROW(reconciler.reopenSuspectedRelation(record.id, t0.addSecs(90)), TaskReconciliationPersistenceError);
    EXPECT_EQ(reconciler.suspectedRelation(record.id)->resolution, R::kept);
}

} // namespace
} // namespace vesk
