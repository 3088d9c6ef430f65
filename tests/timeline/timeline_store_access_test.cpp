#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_store.h"
#include "timeline/timeline_fixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::planItem;
using Status = TimelineItemStatus;

using test::plan;
using test::archiveFile;

using test::idsOf;

// Day 0: twin (title "day copy"), a; unscheduled: u (planned); archive: twin (title "archive copy"),
// active, done.
class TimelineStoreAccessTest : public test::TimelineStoreFixture {
protected:
    void SetUp() override
    {
        TimelineStoreFixture::SetUp();
        TimelineItem dayTwin = planItem("twin", at(0, 10));
        dayTwin.title = QStringLiteral("day copy");
        TimelineItem archiveTwin = planItem("twin", at(-2, 10));
        archiveTwin.title = QStringLiteral("archive copy");
        TimelineItem active = planItem("active", at(-2, 11));
        active.status = Status::active;
        TimelineItem done = planItem("done", at(-2, 12));
        done.status = Status::done;
        writePlan({{dayTwin, planItem("a", at(0, 11))}}, {planItem("u", at(0, 12))});
        ASSERT_TRUE(TimelineArchive::save(dir.path(), {archiveTwin, active, done}, test::timelineT0));
        store = makeStore();
        forget(plan);
        forget(archiveFile);
    }

    std::unique_ptr<TimelineStore> store;
};

TEST_F(TimelineStoreAccessTest, LookupsWalkDaysUnscheduledArchive)
{
    EXPECT_EQ(store->storedItem(QStringLiteral("twin"))->title, QStringLiteral("day copy"));
    EXPECT_EQ(store->workItems({QStringLiteral("twin"), QStringLiteral("u"), QStringLiteral("missing")}).value("twin").title,
              QStringLiteral("archive copy"));
    EXPECT_EQ(store->workItems({QStringLiteral("twin"), QStringLiteral("u"), QStringLiteral("missing")}).size(), 2);
    EXPECT_TRUE(store->workItems({}).isEmpty());
    EXPECT_EQ(idsOf(store->allStoredItems()), (QStringList{"twin", "a", "u", "twin", "active", "done"}));
    EXPECT_EQ(store->allItemIDs().size(), 5);
    // Unscheduled items are not open work here; archived planned and active ones are.
    EXPECT_EQ(idsOf(store->openWorkItems()), (QStringList{"twin", "a", "twin", "active"}));
    EXPECT_TRUE(store->storedItem(QStringLiteral("active")));
}

TEST_F(TimelineStoreAccessTest, WorkItemFollowsTheLedgerButStoredItemDoesNot)
{
    ledger->record(QStringLiteral("absorbed"), QStringLiteral("active"), QStringLiteral("x"), {}, {}, test::timelineT0);
    ledger->record(QStringLiteral("orphan"), QStringLiteral("nowhere"), QStringLiteral("x"), {}, {}, test::timelineT0);
    EXPECT_EQ(store->workItem(QStringLiteral("absorbed"))->id, QStringLiteral("active"));
    EXPECT_FALSE(store->storedItem(QStringLiteral("absorbed")));
    EXPECT_TRUE(store->workItems({QStringLiteral("absorbed")}).isEmpty());
    EXPECT_FALSE(store->workItem(QStringLiteral("orphan")));
    EXPECT_FALSE(store->workItem(QStringLiteral("unknown")));
}

TEST_F(TimelineStoreAccessTest, RemoveStoredItemRemovesEveryCopyWithoutCallbacks)
{
    EXPECT_FALSE(store->removeStoredItem(QStringLiteral("missing")));
    EXPECT_FALSE(exists(plan));

    EXPECT_TRUE(store->removeStoredItem(QStringLiteral("twin")));
    EXPECT_FALSE(store->storedItem(QStringLiteral("twin")));
    EXPECT_TRUE(exists(plan));
    EXPECT_TRUE(exists(archiveFile));

    // Only in the archive: the archive is saved and the plan persisted too.
    forget(plan);
    EXPECT_TRUE(store->removeStoredItem(QStringLiteral("done")));
    EXPECT_TRUE(exists(plan));

    // Inside a batch the plan write waits for the close; the archive does not.
    forget(plan);
    forget(archiveFile);
    store->beginBatchWrites();
    EXPECT_TRUE(store->removeStoredItem(QStringLiteral("active")));
    EXPECT_TRUE(store->removeStoredItem(QStringLiteral("u")));
    EXPECT_TRUE(exists(archiveFile));
    EXPECT_FALSE(exists(plan));
    store->endBatchWrites();
    EXPECT_TRUE(exists(plan));
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_TRUE(confirmed.isEmpty());
}

TEST_F(TimelineStoreAccessTest, SetGroupIDWritesOnlyWhatChanged)
{
    store->setGroupID(QStringLiteral("g"), {});
    EXPECT_FALSE(exists(plan));
    store->setGroupID(QStringLiteral("g"), {QStringLiteral("twin"), QStringLiteral("twin"), QStringLiteral("u")});
    EXPECT_TRUE(exists(plan));
    EXPECT_TRUE(exists(archiveFile));
    for (const TimelineItem& item : store->allStoredItems())
        EXPECT_EQ(item.groupID.has_value(), item.id == QStringLiteral("twin") || item.id == QStringLiteral("u")) << item.id.toStdString();

    forget(plan);
    forget(archiveFile);
    store->setGroupID(QStringLiteral("g"), {QStringLiteral("twin")});
    EXPECT_FALSE(exists(plan));
    EXPECT_FALSE(exists(archiveFile));
    store->setGroupID(std::nullopt, {QStringLiteral("twin")});
    EXPECT_FALSE(store->storedItem(QStringLiteral("twin"))->groupID);
    EXPECT_FALSE(store->workItems({QStringLiteral("twin")}).value("twin").groupID);
}

TEST_F(TimelineStoreAccessTest, LocationsAndInsertionsByLocation)
{
    using Location = TaskHistoryRecord::Location;
    EXPECT_EQ(store->storedLocation(QStringLiteral("twin")), Location::scheduled);
    EXPECT_EQ(store->storedLocation(QStringLiteral("u")), Location::unscheduled);
    EXPECT_EQ(store->storedLocation(QStringLiteral("active")), Location::archive);
    EXPECT_FALSE(store->storedLocation(QStringLiteral("missing")));

    // On its day, after the items of the same start; every older copy goes first.
    TimelineItem placed = planItem("twin", at(0, 11));
    placed.title = QStringLiteral("placed");
    EXPECT_TRUE(store->upsertStoredItem(placed, Location::scheduled));
    EXPECT_EQ(idsOf(store->days()[0].items), (QStringList{"a", "twin"}));
    EXPECT_EQ(idsOf(store->archive()), (QStringList{"active", "done"}));

    // A scheduled item outside the window, before or after it, lands in the archive.
    for (const QDateTime& when : {at(7, 9), at(-1, 9)}) {
        TimelineItem outside = planItem("outside", when);
        EXPECT_TRUE(store->upsertStoredItem(outside, Location::scheduled));
        EXPECT_EQ(store->storedLocation(QStringLiteral("outside")), Location::archive);
    }
    // To the unscheduled list, off its day; and into the archive as passed (no time rules).
    EXPECT_TRUE(store->upsertStoredItem(*store->storedItem(QStringLiteral("a")), Location::unscheduled));
    EXPECT_EQ(store->unscheduledItems().last().id, QStringLiteral("a"));
    EXPECT_EQ(idsOf(store->days()[0].items), QStringList{"twin"});
    EXPECT_TRUE(store->upsertStoredItem(planItem("from-inbox", at(-2, 9)), Location::inbox));
    EXPECT_EQ(store->storedLocation(QStringLiteral("from-inbox")), Location::archive);
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_TRUE(confirmed.isEmpty());
}

} // namespace
} // namespace vesk
