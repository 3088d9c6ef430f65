#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_store.h"
#include "timeline/timeline_fixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::planItem;
using test::u;
using Status = TimelineItemStatus;

using test::plan;
using test::archiveFile;

using test::idsOf;

SubTask sub(const QString& id, SubTaskSource source, bool done)
{
    return SubTask{id, id, done, source, std::nullopt, std::nullopt};
}

// Day 0: a (10:00), b (11:00); day 1: c (11:00); unscheduled: u; archive: old (3 days ago).
class TimelineStoreEditsTest : public test::TimelineStoreFixture {
protected:
    void SetUp() override
    {
        TimelineStoreFixture::SetUp();
        writePlan({{planItem("a", at(0, 10)), planItem("b", at(0, 11))}, {planItem("c", at(1, 11))}},
                  {planItem("u", at(0, 12))});
        ASSERT_TRUE(TimelineArchive::save(dir.path(), {planItem("old", at(-3, 9))}, test::timelineT0));
        store = makeStore();
        store->archive(); // read on first need: before its file goes
        forget(plan);
        forget(archiveFile);
        log.clear();
    }
    TimelineItem item(const QString& id) const { return *store->storedItem(id); }

    std::unique_ptr<TimelineStore> store;
};

TEST_F(TimelineStoreEditsTest, UpdateMovesToAnotherWindowDayAfterItsItemsOfTheSameStart)
{
    TimelineItem a = item("a");
    a.scheduledDate = at(1, 11);
    a.title = QStringLiteral("moved");
    store->updateItem(a);
    EXPECT_EQ(idsOf(store->days()[0].items), QStringList{"b"});
    EXPECT_EQ(idsOf(store->days()[1].items), (QStringList{"c", "a"}));
    EXPECT_TRUE(exists(plan));
    EXPECT_EQ(confirmed, QStringList{"a"});
    EXPECT_TRUE(completed.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelineStore] updateItem: moved")));

    // A date outside the window keeps the item where it was, carrying the new date.
    a.scheduledDate = at(12, 9);
    store->updateItem(a);
    EXPECT_EQ(idsOf(store->days()[1].items), (QStringList{"c", "a"}));
    EXPECT_EQ(item("a").scheduledDate, at(12, 9));
}

TEST_F(TimelineStoreEditsTest, UpdateFiresCompletionOnlyOnTheChangeToDone)
{
    TimelineItem b = item("b");
    b.status = Status::done;
    store->updateItem(b);
    store->updateItem(b);
    EXPECT_EQ(completed, QStringList{"b"});
    EXPECT_EQ(confirmed, (QStringList{"b", "b"}));

    // The unscheduled list handles its own items: no completion callback.
    TimelineItem u = item("u");
    u.status = Status::done;
    store->updateItem(u);
    EXPECT_EQ(completed, QStringList{"b"});
    EXPECT_EQ(item("u").status, Status::done);
}

TEST_F(TimelineStoreEditsTest, MarkDoneSearchesDaysThenUnscheduledThenArchive)
{
    for (const char* id : {"a", "a", "u", "old"})
        EXPECT_TRUE(store->markItemDone(QString::fromLatin1(id)));
    EXPECT_FALSE(store->markItemDone(QStringLiteral("nothing")));
    EXPECT_EQ(statusChanged, (QStringList{"a", "a", "u", "old"}));
    EXPECT_EQ(completed, (QStringList{"a", "a", "u", "old"}));
    EXPECT_EQ(item("old").status, Status::done);
    EXPECT_TRUE(exists(archiveFile));
    EXPECT_TRUE(log.lines().filter(QStringLiteral("[TimelineStore]")).isEmpty());
}

TEST_F(TimelineStoreEditsTest, ToggleDoneOnlyOnTheDays)
{
    TimelineItem a = item("a");
    a.status = Status::deferred;
    store->updateItem(a);
    clearCalls();
    store->toggleItemDone(QStringLiteral("a"));
    EXPECT_EQ(item("a").status, Status::done);
    store->toggleItemDone(QStringLiteral("a"));
    EXPECT_EQ(item("a").status, Status::planned);
    EXPECT_EQ(completed, QStringList{"a"});
    EXPECT_TRUE(statusChanged.isEmpty());
    EXPECT_TRUE(confirmed.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelineStore] toggleItemDone: a -> planned")));

    forget(plan); // after the writes asked for so far, and their log lines
    log.clear();
    store->toggleItemDone(QStringLiteral("u"));
    store->toggleItemDone(QStringLiteral("old"));
    EXPECT_EQ(item("u").status, Status::planned);
    EXPECT_FALSE(exists(plan));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(TimelineStoreEditsTest, SubTasksAreKeptOnDayItems)
{
    store->addSubTask(QStringLiteral("a"), QStringLiteral("step"));
    ASSERT_TRUE(item("a").subtasks);
    const SubTask added = item("a").subtasks->first();
    EXPECT_EQ(added.source, SubTaskSource::manual);
    EXPECT_FALSE(added.isDone);
    EXPECT_EQ(added.id, added.id.toUpper());
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelineStore] addSubTask: 'step' to item a")));

    store->toggleSubTask(QStringLiteral("a"), added.id);
    EXPECT_TRUE(item("a").subtasks->first().isDone);
    EXPECT_EQ(item("a").status, Status::planned); // finishing every step does not finish the item

    forget(plan);
    store->toggleSubTask(QStringLiteral("a"), QStringLiteral("nope"));
    EXPECT_FALSE(exists(plan));
    store->removeSubTask(QStringLiteral("a"), QStringLiteral("nope"));
    EXPECT_TRUE(exists(plan)); // the item was found: written even though nothing went
    store->removeSubTask(QStringLiteral("a"), added.id);
    EXPECT_TRUE(item("a").subtasks->isEmpty());

    store->addSubTask(QStringLiteral("u"), QStringLiteral("ignored"));
    EXPECT_FALSE(item("u").subtasks);
}

TEST_F(TimelineStoreEditsTest, ReplacingPendingAISubTasksKeepsManualAndFinishedOnes)
{
    TimelineItem a = item("a");
    a.subtasks = QList<SubTask>{sub("A", SubTaskSource::manual, false), sub("B", SubTaskSource::aiGenerated, false),
                                sub("C", SubTaskSource::aiGenerated, true)};
    store->updateItem(a);
    store->replacePendingAISubTasks(QStringLiteral("a"), {});
    EXPECT_EQ(item("a").subtasks->size(), 3);
    store->replacePendingAISubTasks(QStringLiteral("a"),
                                    {sub("X", SubTaskSource::aiGenerated, false), sub("Y", SubTaskSource::aiGenerated, false)});
    QStringList ids;
    const TimelineItem a2 = item("a");
    for (const SubTask& s : *a2.subtasks)
        ids.append(s.id);
    EXPECT_EQ(ids, (QStringList{"A", "C", "X", "Y"}));
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelineStore] replacePendingAISubTasks: replaced with 2 AI subtasks for a")));
}

TEST_F(TimelineStoreEditsTest, RestorePutsASnapshotBackIntoItsPlacement)
{
    // Into the unscheduled list from a day.
    TimelineItem b = item("b");
    b.title = QStringLiteral("snapshot");
    EXPECT_TRUE(store->restoreItem(b, true));
    EXPECT_EQ(idsOf(store->unscheduledItems()), (QStringList{"u", "b"}));
    EXPECT_EQ(item("b").title, QStringLiteral("snapshot"));
    // Back onto its day.
    EXPECT_TRUE(store->restoreItem(b, false));
    EXPECT_EQ(idsOf(store->days()[0].items), (QStringList{"a", "b"}));
    // An unscheduled item whose date lies outside the window cannot go onto a day.
    TimelineItem u = item("u");
    u.scheduledDate = at(20, 9);
    EXPECT_FALSE(store->restoreItem(u, false));
    EXPECT_FALSE(store->restoreItem(planItem("ghost", at(0, 9)), true));
    EXPECT_FALSE(store->restoreItem(planItem("ghost", at(0, 9)), false));
    // Anywhere else: handed to the edit, which finds the archive copy.
    TimelineItem old = item("old");
    old.title = QStringLiteral("edited in the archive");
    EXPECT_TRUE(store->restoreItem(old, false));
    EXPECT_EQ(item("old").title, QStringLiteral("edited in the archive"));
    EXPECT_EQ(confirmed, (QStringList{"b", "b", "old"}));
}

} // namespace
} // namespace vesk
