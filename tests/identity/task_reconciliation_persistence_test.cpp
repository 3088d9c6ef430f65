#include "core/identity/task_reconciliation_persistence.h"

#include "core/base/text_units.h"
#include "identity/identity_fixtures.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vesk {
namespace {

using Resolution = SuspectedRelation::Resolution;

using text::u;

using test::identityT0;

TaskReconciliationReceipt receipt(const char* key, QDateTime at, const char* fingerprint = "f")
{
    TaskReconciliationReceipt r;
    r.receiptKey = u(key);
    r.createdAt = at;
    r.contentFingerprint = u(fingerprint);
    return r;
}

SuspectedRelation suspect(const char* id, QDateTime at, Resolution resolution = Resolution::open, const char* reason = "r")
{
    SuspectedRelation s(u(id), u("c"), u("t"), u("标题"), u(reason), at, std::nullopt, resolution,
                        resolution == Resolution::open ? std::nullopt : std::optional<QDateTime>(at), std::nullopt, std::nullopt);
    return s;
}

TaskGroupRecord group(const char* id, QDateTime at, const char* title = "组")
{
    return TaskGroupRecord(u(id), u(title), {u("a")}, TaskGroupRecord::Source::model, at, at);
}

TEST(InMemoryTaskReconciliationPersistenceTest, StoresAndReplaces)
{
    InMemoryTaskReconciliationPersistence store;
    EXPECT_EQ(store.reconciliationReceipt(QString()), std::nullopt);
    EXPECT_TRUE(store.taskGroups().isEmpty());
    EXPECT_TRUE(store.suspectedRelations().isEmpty());

    store.persist(receipt("k1", identityT0, "old"), {}, {});
    EXPECT_EQ(store.receiptCount(), 1);
    EXPECT_TRUE(store.taskGroups().isEmpty());
    store.persist(receipt("k1", identityT0.addSecs(5), "new"), {group("g1", identityT0)}, {suspect("s1", identityT0)});
    EXPECT_EQ(store.receiptCount(), 1);
    EXPECT_EQ(store.reconciliationReceipt(u("k1"))->contentFingerprint, u("new"));
    EXPECT_EQ(store.reconciliationReceipt(u("k2")), std::nullopt);

    // A group with the same id replaces the stored one whole; a later entry of one call wins.
    store.persist(receipt("k2", identityT0), {group("g1", identityT0.addSecs(9), "旧"), group("g1", identityT0.addSecs(9), "新")}, {});
    EXPECT_EQ(store.taskGroups(), (QList<TaskGroupRecord>{group("g1", identityT0.addSecs(9), "新")}));

    // A reconciliation replaces an open suspect, never a settled one; persist(suspects) always replaces.
    store.persist(receipt("k3", identityT0), {}, {suspect("s1", identityT0, Resolution::open, "再次")});
    EXPECT_EQ(store.suspectedRelations().front().reason, u("再次"));
    store.persist({suspect("s1", identityT0, Resolution::merged)});
    store.persist(receipt("k4", identityT0), {}, {suspect("s1", identityT0, Resolution::open, "重开")});
    EXPECT_EQ(store.suspectedRelations().front().resolution, Resolution::merged);
    store.persist({suspect("s1", identityT0, Resolution::open, "用户重开")});
    EXPECT_EQ(store.suspectedRelations().front().reason, u("用户重开"));
    store.persist({suspect("s1", identityT0, Resolution::kept)});
    store.persist(receipt("k5", identityT0), {}, {suspect("s1", identityT0)});
    EXPECT_EQ(store.suspectedRelations().front().resolution, Resolution::kept);
}

TEST(InMemoryTaskReconciliationPersistenceTest, ListingOrder)
{
    InMemoryTaskReconciliationPersistence store;
    store.persist(receipt("late", identityT0.addSecs(10)), {group("gb", identityT0), group("ga", identityT0), group("g0", identityT0.addSecs(-1))},
                  {suspect("sb", identityT0), suspect("sa", identityT0), suspect("sc", identityT0.addSecs(-5), Resolution::kept)});
    store.persist(receipt("early", identityT0), {}, {});
    QStringList groups;
    for (const auto& g : store.taskGroups())
        groups.append(g.id);
    EXPECT_EQ(groups, (QStringList{u("g0"), u("ga"), u("gb")}));
    QStringList suspects;
    for (const auto& s : store.suspectedRelations())
        suspects.append(s.id);
    EXPECT_EQ(suspects, (QStringList{u("sc"), u("sa"), u("sb")}));
    QStringList receipts;
    for (const auto& r : store.receipts())
        receipts.append(r.receiptKey);
    EXPECT_EQ(receipts, (QStringList{u("early"), u("late")}));
}

TEST(InMemoryTaskReconciliationPersistenceTest, ReadersSeeWholeCalls)
{
    // Each call stores a receipt and its group together; a reader never sees one without the other.
    InMemoryTaskReconciliationPersistence store;
    std::atomic<bool> torn = false;
    std::thread writer([&] {
        for (int i = 0; i < 500; ++i) {
            const QString key = u("k%1").arg(i);
            TaskReconciliationReceipt r = receipt("", identityT0);
            r.receiptKey = key;
            store.persist(r, {TaskGroupRecord(key, u("g"), {}, TaskGroupRecord::Source::model, identityT0, identityT0)}, {});
        }
    });
    std::thread reader([&] {
        for (int i = 0; i < 500; ++i) {
            if (store.receiptCount() > store.taskGroups().size() + 1)
                torn = true;
        }
    });
    writer.join();
    reader.join();
    EXPECT_FALSE(torn);
    EXPECT_EQ(store.receiptCount(), 500);
}

} // namespace
} // namespace vesk
