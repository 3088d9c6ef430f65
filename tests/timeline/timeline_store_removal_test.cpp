#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_store.h"
#include "support/kill_test.h"
#include "timeline/timeline_fixtures.h"

#include <QDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vesk {
namespace {

using test::at;
using test::planItem;
using test::u;
using Source = TimelineItemSource;

using test::plan;
using test::archiveFile;
const QString binFile = DeletedTimelineItemStore::fileName;

using test::idsOf;

// Day 0: a (10:00), b (11:00), a second "a" on day 1; unscheduled: u; archive: old (3 days ago),
// and two copies of one calendar event 5 days ago.
class TimelineStoreRemovalTest : public test::TimelineStoreFixture {
protected:
    void SetUp() override
    {
        TimelineStoreFixture::SetUp();
        writePlan({{planItem("a", at(0, 10)), planItem("b", at(0, 11))}, {planItem("a", at(1, 9))}},
                  {planItem("u", at(0, 12))});
        TimelineItem e1 = planItem("dingtalk-2", at(-5, 10), Source::calendar);
        TimelineItem e2 = planItem("dingtalk-1", at(-5, 10), Source::calendar);
        e1.title = e2.title = u("周会");
        ASSERT_TRUE(TimelineArchive::save(dir.path(), {planItem("old", at(-3, 9)), e1, e2}, test::timelineT0));
        store = makeStore();
        store->archive(); // read on first need: before its file goes
        forget(plan);
        forget(archiveFile);
        log.clear();
    }

    std::unique_ptr<TimelineStore> store;
};

TEST_F(TimelineStoreRemovalTest, RemoveTakesTheFirstDayItemElseTheArchivedOneNeverTheUnscheduled)
{
    store->removeItem(QStringLiteral("a"));
    EXPECT_EQ(idsOf(store->days()[0].items), QStringList{"b"});
    EXPECT_EQ(idsOf(store->days()[1].items), QStringList{"a"});
    EXPECT_TRUE(exists(plan));
    EXPECT_EQ(deleted, QStringList{"a"});
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelineStore] removeItem: Task a")));

    forget(plan);
    store->removeItem(QStringLiteral("old"));
    EXPECT_FALSE(store->storedItem(QStringLiteral("old")));
    EXPECT_TRUE(exists(archiveFile));
    EXPECT_FALSE(exists(plan));
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelineStore] removeArchivedItem: Task old")));

    store->removeItem(QStringLiteral("u"));
    EXPECT_TRUE(store->isUnscheduled(QStringLiteral("u")));
    EXPECT_EQ(deleted, (QStringList{"a", "old"}));
}

TEST_F(TimelineStoreRemovalTest, SoftDeleteAndRestoreOfADayItem)
{
    EXPECT_TRUE(store->softDeleteItem(QStringLiteral("b")));
    EXPECT_FALSE(store->storedItem(QStringLiteral("b")));
    EXPECT_TRUE(exists(binFile));
    EXPECT_EQ(deleted, QStringList{"b"});

    EXPECT_TRUE(store->restoreDeletedItem(QStringLiteral("b")));
    EXPECT_EQ(idsOf(store->days()[0].items), (QStringList{"a", "b"}));
    EXPECT_EQ(confirmed, QStringList{"b"});
    flushStores();
    EXPECT_FALSE(DeletedTimelineItemStore(dir.path()).item(QStringLiteral("b")));
    // Already stored: true, nothing changes.
    EXPECT_TRUE(store->restoreDeletedItem(QStringLiteral("b")));
    EXPECT_EQ(confirmed, QStringList{"b"});
    EXPECT_FALSE(store->restoreDeletedItem(QStringLiteral("never")));
    EXPECT_FALSE(store->softDeleteItem(QStringLiteral("never")));
}

TEST_F(TimelineStoreRemovalTest, SoftDeleteOfAnUnscheduledItemComesBackAtTheEndOfTheList)
{
    store->addUnscheduledItem(test::unscheduledInput(QStringLiteral("u2"), QStringLiteral("second")));
    EXPECT_TRUE(store->softDeleteItem(QStringLiteral("u")));
    EXPECT_TRUE(DeletedTimelineItemStore(dir.path()).isUnscheduled(QStringLiteral("u")));
    EXPECT_TRUE(store->restoreDeletedItem(QStringLiteral("u")));
    EXPECT_EQ(idsOf(store->unscheduledItems()), (QStringList{"u2", "u"}));
}

TEST_F(TimelineStoreRemovalTest, RestoreOutsideTheWindowGoesToTheArchiveWithin180Days)
{
    EXPECT_TRUE(store->softDeleteItem(QStringLiteral("old")));
    EXPECT_FALSE(store->storedItem(QStringLiteral("old")));
    EXPECT_TRUE(store->restoreDeletedItem(QStringLiteral("old")));
    EXPECT_EQ(store->archive().first().id, QStringLiteral("dingtalk-2")); // sorted by date
    EXPECT_EQ(store->archive().last().id, QStringLiteral("old"));

}

// A kill right after a restore finds the item on disk where it went back to or still in the bin,
// wherever it goes back to, however late the plan's writer is.
TEST_F(TimelineStoreRemovalTest, AKillRightAfterARestoreLosesNothing)
{
    ASSERT_TRUE(TimelineArchive::save(dir.path(), store->archive(), test::timelineT0)); // the fixture took it away
    for (const char* id : {"b", "u", "old"}) {
        SCOPED_TRACE(id);
        const QString restored = QString::fromLatin1(id);
        ASSERT_TRUE(store->softDeleteItem(restored));
        store.reset();
        test::expectKilledIn([&] {
            auto child = makeStore();
            child->writer().hold(); // the plan's writer lags behind
            if (!child->restoreDeletedItem(restored))
                ::_exit(1);
            test::killNow();
        });
        const bool inBin = DeletedTimelineItemStore(dir.path()).item(restored).has_value();
        store = makeStore();
        EXPECT_TRUE(inBin || store->storedItem(restored)) << "lost";
        ASSERT_TRUE(store->restoreDeletedItem(restored));
    }
}

// A plan that cannot be written keeps the bin's entry: the item is back for this run, and still in
// the bin for the next.
TEST_F(TimelineStoreRemovalTest, ARestoreWhosePlanWriteFailsKeepsTheBinEntry)
{
    ASSERT_TRUE(store->softDeleteItem(QStringLiteral("b")));
    store->flushWrites();
    ASSERT_TRUE(QFile::remove(path(plan)));
    ASSERT_TRUE(QDir().mkdir(path(plan))); // a folder where the file goes: every write fails
    EXPECT_TRUE(store->restoreDeletedItem(QStringLiteral("b")));
    EXPECT_TRUE(store->storedItem(QStringLiteral("b")));
    EXPECT_TRUE(store->saveError());
    EXPECT_TRUE(DeletedTimelineItemStore(dir.path()).item(QStringLiteral("b")));
    ASSERT_TRUE(QDir().rmdir(path(plan)));
}

TEST_F(TimelineStoreRemovalTest, RestoreOfAnItemPastTheArchiveSpanStaysInTheBin)
{
    store.reset();
    {
        DeletedTimelineItemStore bin(dir.path());
        ASSERT_TRUE(bin.stash(planItem("ancient", at(-200, 9)), false, test::timelineT0));
    }
    auto fresh = makeStore();
    clearCalls();
    EXPECT_FALSE(fresh->restoreDeletedItem(QStringLiteral("ancient")));
    EXPECT_TRUE(confirmed.isEmpty());
    EXPECT_TRUE(DeletedTimelineItemStore(dir.path()).item(QStringLiteral("ancient")));
}

TEST_F(TimelineStoreRemovalTest, ArchivedItemsOfADayAreDeduplicatedAndSorted)
{
    EXPECT_TRUE(store->archivedItems(at(-4, 12)).isEmpty());
    const QList<TimelineItem> day = store->archivedItems(at(-5, 23));
    EXPECT_EQ(idsOf(day), QStringList{"dingtalk-1"});
    EXPECT_EQ(store->archive().size(), 3); // the archive itself is not changed
}

TEST_F(TimelineStoreRemovalTest, EditingAnArchivedItem)
{
    // Into the window: it moves back to its day.
    TimelineItem old = *store->storedItem(QStringLiteral("old"));
    old.scheduledDate = at(2, 15);
    store->updateItem(old);
    EXPECT_EQ(idsOf(store->days()[2].items), QStringList{"old"});
    EXPECT_EQ(store->archive().size(), 2);
    EXPECT_TRUE(exists(plan));
    EXPECT_TRUE(exists(archiveFile));
    EXPECT_TRUE(log.contains(u("[TimelineStore] updateArchivedItem: 'Task old' 从归档搬回 2025-03-14 07:00:00 +0000")));

    // Outside the window, past or future: it stays in place in the archive.
    forget(plan);
    TimelineItem event = *store->storedItem(QStringLiteral("dingtalk-1"));
    event.scheduledDate = at(30, 9);
    event.title = QStringLiteral("renamed");
    store->updateItem(event);
    EXPECT_EQ(store->archive()[1].title, QStringLiteral("renamed"));
    EXPECT_FALSE(exists(plan));
    EXPECT_EQ(confirmed, (QStringList{"old", "dingtalk-1"}));
}

} // namespace
} // namespace vesk
