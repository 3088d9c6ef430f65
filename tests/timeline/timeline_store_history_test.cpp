#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_store.h"
#include "timeline/timeline_fixtures.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::idsOf;
using test::plan;
using test::planItem;
using test::u;
using Location = TaskHistoryRecord::Location;

// Day 0: a and b; unscheduled: n; archive: old (3 days ago).
class TimelineStoreHistoryTest : public test::TimelineStoreFixture {
protected:
    void SetUp() override
    {
        TimelineStoreFixture::SetUp();
        TimelineItem a = planItem(u("a"), at(0, 10));
        a.priority = TaskPriority::high;
        a.suggestionConfidence = 0.9;
        a.contentIsUserEdited = true;
        a.timeIsUserSpecified = true;
        a.groupID = u("g");
        a.scheduledDate = a.scheduledDate.addMSecs(250); // the bytes keep whole seconds
        writePlan({{a, planItem(u("b"), at(0, 11), TimelineItemSource::calendar)}}, {planItem(u("n"), at(0, 12))});
        ASSERT_TRUE(TimelineArchive::save(dir.path(), {planItem(u("old"), at(-3, 9))}, test::timelineT0));
        store = makeStore();
    }

    PlacedRecordSnapshot snapshotOf(const QString& id) const
    {
        const TimelineItem item = *store->storedItem(id);
        return {id, *store->storedLocation(id), item.scheduledDate, toRaw(item.source), item.isTimeUserSpecified(),
                toRaw(item.status), *TimelineStore::encodeHistoryItem(item)};
    }

    std::unique_ptr<TimelineStore> store;
};

TEST_F(TimelineStoreHistoryTest, ItemBytesAreCompactWithSortedKeysAndRestoreTheItem)
{
    const QByteArray bytes = *TimelineStore::encodeHistoryItem(*store->storedItem(u("a")));
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_EQ(bytes, QJsonDocument::fromJson(bytes).toJson(QJsonDocument::Compact)) << "keys sorted, no spaces";

    const PlacedRecordSnapshot snapshot = snapshotOf(u("a"));
    ASSERT_TRUE(store->removeHistoryOrganizerItems({snapshot}));
    EXPECT_FALSE(store->storedItem(u("a")));
    EXPECT_EQ(store->restoreHistoryOrganizerItems({snapshot}), 1);
    EXPECT_EQ(store->restoreHistoryOrganizerItems({snapshot}), 1) << "a second restore replaces, never duplicates";
    EXPECT_EQ(idsOf(store->days()[0].items), (QStringList{u("a"), u("b")}));
    const TimelineItem back = *store->storedItem(u("a"));
    EXPECT_EQ(back.title, u("Task a"));
    EXPECT_EQ(back.scheduledDate, at(0, 10)) << "the fraction of a second is gone";
    EXPECT_EQ(back.groupID, u("g"));
}

TEST_F(TimelineStoreHistoryTest, RemovalTakesWhatItFindsInOneScopeAndReportsTheMissing)
{
    EXPECT_TRUE(store->removeHistoryOrganizerItems({}));
    EXPECT_EQ(store->restoreHistoryOrganizerItems({}), 0);

    const PlacedRecordSnapshot n = snapshotOf(u("n"));
    PlacedRecordSnapshot unknown = n;
    unknown.id = u("never");
    forget(plan);
    EXPECT_FALSE(store->removeHistoryOrganizerItems({unknown, n}));
    EXPECT_FALSE(store->storedItem(u("n"))) << "the found one goes even after a miss";
    EXPECT_TRUE(exists(plan));
    EXPECT_EQ(store->batchWriteDepth(), 0);
    EXPECT_FALSE(store->batchWriteDirty());

    PlacedRecordSnapshot broken = n;
    broken.itemJSON = QByteArray();
    PlacedRecordSnapshot notAnItem = n;
    notAnItem.itemJSON = QByteArray("{\"id\":\"n\"}");
    EXPECT_EQ(store->restoreHistoryOrganizerItems({broken, notAnItem, n}), 1);
    EXPECT_TRUE(store->isUnscheduled(u("n")));
}

TEST_F(TimelineStoreHistoryTest, HistoryRecordsCarryTheItemAndWhereItLies)
{
    const TaskHistoryRecord a = store->historyRecord(*store->storedItem(u("a")), {u("run-1")});
    EXPECT_EQ(a.location, Location::scheduled);
    EXPECT_EQ(a.item.actionType, u("routine"));
    EXPECT_EQ(a.item.priority, 1);
    EXPECT_EQ(a.item.confidence, 0.9);
    EXPECT_EQ(a.item.userEdited, true);
    EXPECT_EQ(a.item.status, u("planned"));
    EXPECT_EQ(a.item.groupID, u("g"));
    EXPECT_FALSE(a.item.archivedAt);
    EXPECT_EQ(a.executionRunIDs, QStringList{u("run-1")});
    ASSERT_TRUE(a.schedule);
    EXPECT_TRUE(a.schedule->timeIsUserSpecified);
    EXPECT_EQ(a.schedule->source, u("userInput"));
    EXPECT_EQ(a.schedule->itemJSON, TimelineStore::encodeHistoryItem(*store->storedItem(u("a"))));

    const TaskHistoryRecord b = store->historyRecord(*store->storedItem(u("b")), {});
    EXPECT_EQ(b.item.priority, 2) << "no priority counts as medium";
    EXPECT_EQ(b.item.confidence, 0.5);
    EXPECT_EQ(b.item.userEdited, false);
    EXPECT_TRUE(b.schedule->isCalendarSource);

    EXPECT_EQ(store->historyRecord(*store->storedItem(u("n")), {}).location, Location::unscheduled);
    EXPECT_EQ(store->historyPlacement(u("n"))->location, Location::unscheduled);
    EXPECT_EQ(store->historyPlacement(u("a"))->itemJSON, a.schedule->itemJSON);
    EXPECT_FALSE(store->historyPlacement(u("never")));
    const TaskHistoryRecord old = store->historyRecord(*store->storedItem(u("old")), {});
    EXPECT_EQ(old.location, Location::archive);
    EXPECT_EQ(old.item.archivedAt, at(-3, 9));

    QList<TaskHistoryRecord> oneByOne;
    for (const TimelineItem& item : store->allStoredItems())
        oneByOne.append(store->historyRecord(item, {item.id + u("-run")}));
    EXPECT_EQ(store->historyRecords([](const QString& id) { return QStringList{id + u("-run")}; }), oneByOne);
    // Restricted to some ids: the same records of those ids, in the same order.
    const QSet<QString> some{oneByOne.first().id(), oneByOne.last().id(), u("absent")};
    QList<TaskHistoryRecord> ofSome = oneByOne;
    ofSome.removeIf([&](const TaskHistoryRecord& record) { return !some.contains(record.id()); });
    ASSERT_GE(ofSome.size(), 2);
    EXPECT_EQ(store->historyRecords([](const QString& id) { return QStringList{id + u("-run")}; }, &some), ofSome);

    TimelineItem nowhere = planItem(u("loose"), at(1, 8));
    nowhere.priority = TaskPriority::low;
    const TaskHistoryRecord loose = store->historyRecord(nowhere, {});
    EXPECT_EQ(loose.location, Location::archive) << "an item in no list counts as archived";
    EXPECT_EQ(loose.item.archivedAt, at(1, 8));
    EXPECT_EQ(loose.item.priority, 3);
}

} // namespace
} // namespace vesk
